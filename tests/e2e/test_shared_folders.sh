#!/usr/bin/env bash
# The BBS's shared folders turned against a root door by another user (nobody): planted
# journals, links in and out of the drive, folders and pipes at the door's names, read locks,
# a private folder made first, and what may be at the sysop's log path. Nothing outside the
# drive or of another owner changes, every message is whole in both files or in neither, and
# the sysop's log says what was refused.
# Arguments: the build directory, the source directory.
set -u
. "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
command -v setpriv >/dev/null || { echo "FAIL: setpriv is not installed"; exit 1; }
exec "$python" "$source/tests/e2e/shared_folders.py" "$build" "$source"
