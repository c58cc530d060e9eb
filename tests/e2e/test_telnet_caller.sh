#!/usr/bin/env bash
# A caller by telnet: the door waits on COM2 for one telnet caller on 127.0.0.1, as a BBS that
# hands a caller over with a DOOR.SYS would have it, with no local screen. A socket script is
# the caller: it sees the option offers, the menu with its frame, the bulletin, and after Q
# "Returning To" before the door hangs up; the door exits with code 0.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

fail() {
  echo "FAIL: $*"
  [ -f "$work/stderr" ] && sed 's/^/  door stderr: /' "$work/stderr"
  exit 1
}

if [ ! -x "$program" ]; then
  echo "FAIL: $program is not built"
  exit 1
fi
if [ ! -x "$python" ]; then
  echo "FAIL: $python is not installed"
  exit 1
fi

work=$(mktemp -d)
door=
cleanup() {
  [ -n "$door" ] && kill "$door" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh copy of the demo; its configuration names the drop directory C:\BBS.
source "$source/tests/e2e/remote_caller_lib.sh"
prepare_remote_demo "Tess Caller"

# One run of the door with one caller. Arguments: the caller's mode ("" or hang-up), the
# longest the whole run may take in seconds.
session() {
  local mode=$1 limit=$2 port rc
  port=$(free_port)
  : >"$work/stderr"
  (cd "$work/demo" &&
    TOLLBELL_CONSOLE=none TOLLBELL_COM2="telnet:127.0.0.1:$port" TOLLBELL_DRIVE_C="$work/demo" \
      exec timeout "$limit" "$program" tollbell.cfg 2>"$work/stderr") &
  door=$!

  local waiting="tollbell: COM2 waiting for a telnet caller on 127.0.0.1:$port"
  for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do
    grep -qxF "$waiting" "$work/stderr" && break
    kill -0 "$door" 2>/dev/null || break
    sleep 0.1
  done
  grep -qxF "$waiting" "$work/stderr" || fail "the door did not say it waits for a caller"
  echo "ok: the door waits for a caller"

  timeout 80 "$python" "$source/tests/e2e/telnet_caller.py" "$port" $mode ||
    fail "the caller's session"

  wait "$door"
  rc=$?
  door=
  [ "$rc" = 0 ] || fail "the door exited with $rc (124: it did not end within ${limit}s)"
  echo "ok: the door exited with 0"
}

session "" 90
# A caller that hangs up while the door says goodbye: the door still ends at once.
session hang-up 15
