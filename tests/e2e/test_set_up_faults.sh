#!/usr/bin/env bash
# Set-ups that cannot work end at once with a line that says why (a drop file's port with
# nothing attached, a local logon without a console); the sysop's shell gets the terminal, not
# the caller's socket on standard input; an 80x24 terminal says to resize while the door goes on.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec /usr/bin/python3 "$source/tests/e2e/set_up_faults.py" "$build" "$source"
