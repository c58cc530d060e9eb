#!/usr/bin/env bash
# Hostile telnet callers (a negotiation flood without reading, an endless subnegotiation, 10 MB
# of random bytes): the door's memory stays flat, a key afterwards is still answered, and the
# door ends with exit code 0 when the line goes.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
exec /usr/bin/python3 "$source/tests/e2e/hostile_caller.py" "$build" "$source"
