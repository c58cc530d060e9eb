#!/usr/bin/env bash
# The host's wall clock stepped back 30 s and forward an hour under a door with a caller on,
# across the door's midnight (libfaketime): the caller's time does not run out and the
# messages carry the door's own date and start time.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
door="$build/tests/tollbell_shared_libc"
[ -x "$door" ] || { echo "FAIL: $door is not built"; exit 1; }
lib=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n 1)
[ -n "$lib" ] && [ -f "$lib" ] || { echo "FAIL: libfaketime is not installed"; exit 1; }
exec /usr/bin/python3 "$source/tests/e2e/clock_steps.py" "$build" "$source" "$lib"
