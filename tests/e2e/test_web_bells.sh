#!/usr/bin/env bash
# Bells and node lists at a human rate in tollbell-attach DIR and tollbell-web: web_bells.py.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
for tool in tollbell-web tollbell-attach; do
  [ -x "$build/$tool" ] || { echo "FAIL: $build/$tool is not built"; exit 1; }
done
exec timeout 110 "$python" "$source/tests/e2e/web_bells.py" "$build" "$source"
