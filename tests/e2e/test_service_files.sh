#!/usr/bin/env bash
# The shipped systemd units and xinetd service file, as installed, serve three callers at once
# under systemd-socket-activate and xinetd on a loopback port; systemd-analyze verify accepts
# the units; the wrapper scripts run the door. Arguments: the build directory, the source
# directory.
set -u
build=$(cd "${1:?usage: test_service_files.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: test_service_files.sh BUILD_DIR SOURCE_DIR}" && pwd)
[ -x "$build/tollbell" ] || { echo "FAIL: $build/tollbell is not built"; exit 1; }
for tool in systemd-socket-activate systemd-analyze xinetd; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec /usr/bin/python3 "$source/tests/e2e/service_files.py" "$build" "$source"
