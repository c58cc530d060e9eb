#!/usr/bin/env bash
# A door whose controlling terminal is the caller's pseudo-terminal, hung up from the far side.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
exec /usr/bin/python3 "$source/tests/e2e/pty_hang_up.py" "$build" "$source"
