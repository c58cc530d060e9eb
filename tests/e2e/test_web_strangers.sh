#!/usr/bin/env bash
# What the web console keeps from strangers and pages: web_strangers.py. Arguments: the build
# directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
command -v setpriv >/dev/null || { echo "FAIL: setpriv is not installed"; exit 1; }
exec timeout 110 "$python" "$source/tests/e2e/web_strangers.py" "$build" "$source"
