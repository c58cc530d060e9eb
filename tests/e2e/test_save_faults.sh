#!/usr/bin/env bash
# A message saved while the files fail under it (a full disk at the worst byte, EIO, a read-only
# folder, a lock held by another node, SIGTERM, SIGHUP or SIGKILL at the very write): every
# entry stays whole, the message is in both files or in neither (after SIGKILL: once the next
# caller's save has taken the cut-off one back), and a failed save tells the caller.
# Arguments: the build directory, the source directory.
set -u
. "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
command -v strace >/dev/null || { echo "FAIL: strace is not installed"; exit 1; }
exec "$python" "$source/tests/e2e/save_faults.py" "$build" "$source"
