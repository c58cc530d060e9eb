#!/usr/bin/env bash
# The README's recipes for adding the door to a BBS, under a stand-in BBS that hands its caller
# over each of the ways BBSes do (bbs_recipes.py says which).
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8
exec "$python" "$source/tests/e2e/bbs_recipes.py" "$build" "$source"
