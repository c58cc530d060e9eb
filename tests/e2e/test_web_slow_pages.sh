#!/usr/bin/env bash
# Pages that fall behind or never read, against tollbell-web: web_slow_pages.py. Arguments: the
# build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
exec timeout 110 "$python" "$source/tests/e2e/web_slow_pages.py" "$build" "$source"
