#!/usr/bin/env bash
# Three socket-dir nodes whose drop files number them: the log, the list and the monitor tell
# them and their callers apart. Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] && [ -x "$attach" ] || { echo "FAIL: tollbell or tollbell-attach is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec "$python" "$source/tests/e2e/node_names.py" "$build" "$source"
