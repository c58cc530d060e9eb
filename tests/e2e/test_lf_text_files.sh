#!/usr/bin/env bash
# Text files with LF line ends (a configuration, a priority list, a bulletin, and a CHAIN.TXT of
# LF lines with one CR LF line) give the caller the same screens and files as their CR LF twins.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
[ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
exec "$python" "$source/tests/e2e/lf_text_files.py" "$build" "$source"
