#!/usr/bin/env bash
# Callers who hang up while the door waits (menu, message entry, bulletin, paging, chat) and on
# every kind of line (telnet, telnet-fd, fd, stdio, pty): the door ends within a second and a
# half with exit code 0, and writes nothing for a message not ended with /S.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
exec /usr/bin/python3 "$source/tests/e2e/hang_up.py" "$build" "$source"
