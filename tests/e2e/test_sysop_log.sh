#!/usr/bin/env bash
# The sysop's log to a file and to a syslog socket of the test's own, a set-up failure that
# stays readable after the end, nothing for the sysop on a caller's standard error, --help and
# --version. Arguments: the build directory, the source directory.
set -u
build=$(cd "${1:?usage: test_sysop_log.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: test_sysop_log.sh BUILD_DIR SOURCE_DIR}" && pwd)
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec /usr/bin/python3 "$source/tests/e2e/sysop_log.py" "$build" "$source"
