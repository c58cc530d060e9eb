#!/usr/bin/env bash
# The door started with standard input, output and error closed (as a careless BBS may run it)
# puts /dev/null on all three before it opens anything: the telnet line it then listens on is
# another descriptor, so nothing meant for standard error can reach a caller.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

work=$(mktemp -d)
door=
cleanup() {
  [ -n "$door" ] && kill "$door" 2>/dev/null && wait "$door" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

[ -x "$program" ] || fail "$program is not built"
cp -r "$source/demo" "$work/demo"
port=$("$python" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')

(cd "$work/demo" && TOLLBELL_CONSOLE=none TOLLBELL_COM1="telnet:127.0.0.1:$port" \
  TOLLBELL_DRIVE_C="$work/demo" exec timeout 20 "$program" tollbell.cfg <&- >&- 2>&-) &
door=$!

# The door (the child of timeout) is waiting for its caller once a socket is among its
# descriptors.
listening=
pid=
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do
  [ -z "$pid" ] && pid=$(cat "/proc/$door/task/$door/children" 2>/dev/null | cut -d' ' -f1)
  for fd in /proc/${pid:-none}/fd/*; do
    case $(readlink "$fd" 2>/dev/null) in socket:*) listening=${fd##*/} ;; esac
  done
  [ -n "$listening" ] && break
  kill -0 "$door" 2>/dev/null || fail "the door ended before it listened for a caller"
  sleep 0.1
done
[ -n "$listening" ] || fail "the door never listened for a caller"
for fd in 0 1 2; do
  target=$(readlink "/proc/$pid/fd/$fd")
  [ "$target" = /dev/null ] || fail "descriptor $fd is $target, not /dev/null"
done
echo "ok: descriptors 0, 1 and 2 are /dev/null; the caller's line listens on $listening"
