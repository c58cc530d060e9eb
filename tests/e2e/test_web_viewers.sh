#!/usr/bin/env bash
# The web console as one viewer of a door, the chat's end with its last viewer, a crowd of
# viewers: web_viewers.py. Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
exec timeout 110 "$python" "$source/tests/e2e/web_viewers.py" "$build" "$source"
