#!/usr/bin/env bash
# The README's nginx set-up in front of the web console, on loopback: web_proxy.py.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$build/tollbell-web" ] || { echo "FAIL: $build/tollbell-web is not built"; exit 1; }
for tool in nginx openssl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "FAIL: $tool is not installed (scripts/bootstrap.sh)"; exit 1; }
done
export PATH="$PATH:/usr/sbin"
exec timeout 110 "$python" "$source/tests/e2e/web_proxy.py" "$build" "$source"
