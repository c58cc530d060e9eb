#!/usr/bin/env bash
# A short run of the soak script: three nodes of one BBS for a few seconds, their callers
# paging, leaving messages and reading the bulletin; no crash, every saved message whole in
# the shared files, the memory report there.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
/usr/bin/python3 "$source/bench/soak.py" --build "$build" --nodes 3 --seconds 4 >"$out" 2>&1
rc=$?
cat "$out"
[ "$rc" = 0 ] || { echo "FAIL: the soak run ended with $rc"; exit 1; }
grep -q '^crashes: 0$' "$out" || { echo "FAIL: no crash count of 0"; exit 1; }
grep -Eq '^lost or torn messages: 0 of [1-9][0-9]* in the callers log, 0 of [1-9][0-9]* in the display files$' "$out" ||
  { echo "FAIL: messages were lost, or none were saved"; exit 1; }
grep -q '^memory per node (private dirty): ' "$out" || { echo "FAIL: no memory report"; exit 1; }
echo "ok: the soak smoke run"
