#!/usr/bin/env bash
# The configuration file named by its absolute host path: the door starts with one outside
# drive C: and with one below it; a path to no file gives the usual line and then one line for
# the sysop on how the PC's drives name host files.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec "$python" "$source/tests/e2e/host_paths.py" "$build" "$source"
