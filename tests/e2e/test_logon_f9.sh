#!/usr/bin/env bash
# F9 at the local logon's name prompt ends the door, at 80x25 and behind the 80x24 notice that
# promises it.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec "$python" "$source/tests/e2e/logon_f9.py" "$build" "$source"
