#!/usr/bin/env bash
# Starts the door the way a BBS would, with a local logon, on the demo directory: demo/ is
# drive C: and the current directory, and the configuration file is demo/tollbell.cfg.
# DEMO_DIR and DEMO_PROGRAM point it at another copy of the demo or another build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo="$(cd "${DEMO_DIR:-$root/demo}" && pwd)"
program="${DEMO_PROGRAM:-$root/build/tollbell}"
if [[ ! -x "$program" ]]; then
  echo "run-demo: $program is not built; run make first" >&2
  exit 1
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
cd "$demo"
TOLLBELL_DRIVE_C="$demo" exec "$program" tollbell.cfg /L
