#!/usr/bin/env bash
# What the door starts and reads stays bounded: one page command at a time and none left after
# the door, standard error that takes nothing never stops the door, long lines in DOOR.SYS and
# priority.txt cost no memory. Arguments: the build directory, the source directory.
set -u
. "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
exec "$python" "$source/tests/e2e/door_bounds.py" "$build" "$source"
