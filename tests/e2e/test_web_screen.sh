#!/usr/bin/env bash
# The console page at a phone's, a phone on its side's and a desktop's window sizes, its
# manifest and its service worker, in headless Chromium: web_screen.py. Arguments: the build
# directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
for tool in /usr/lib/chromium/{chromium,chromedriver}; do
  [ -x "$tool" ] || { echo "FAIL: $tool is not installed (scripts/bootstrap.sh)"; exit 1; }
done
exec timeout 110 "$python" "$source/tests/e2e/web_screen.py" "$build" "$source"
