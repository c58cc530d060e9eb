#!/usr/bin/env bash
# Wrong passwords from strangers against the sysop's logins: web_logins.py for 20 s (the full
# run, web_logins.py BUILD SOURCE 60, is made by hand). Arguments: the build directory, the
# source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
exec timeout 110 "$python" "$source/tests/e2e/web_logins.py" "$build" "$source" 20
