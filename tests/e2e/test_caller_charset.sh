#!/usr/bin/env bash
# The caller's character set with telnet callers whose terminals are UTF-8, CP437, or silent:
# utf8 and auto show a UTF-8 caller the frame's line drawing and take an e-acute typed in UTF-8
# into the message files as CP437; auto leaves a CP437 caller the door's bytes as they are, and
# a caller that never answers gets CP437 after about a second.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
/usr/bin/python3 -c 'import pyte' 2>/dev/null || { echo "FAIL: python3-pyte is not installed"; exit 1; }
exec timeout 100 /usr/bin/python3 "$source/tests/e2e/caller_charset.py" "$build" "$source"
