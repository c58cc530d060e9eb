#!/usr/bin/env bash
# A BBS of today hands its telnet caller over in DOOR32.SYS: a stand-in BBS takes the caller on
# 127.0.0.1, writes DOOR32.SYS into its node directory naming the accepted socket, and runs the
# built door with that descriptor inherited and no TOLLBELL_COM1, in tmux as the sysop's
# terminal. The caller sees the menu, pages, leaves a message and quits; the sysop's status
# line shows the caller's name, level, speed and minutes from DOOR32.SYS; the message reaches
# the callers log and the door exits with 0.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
prepare_door_test door32

cp -r "$source/demo" "$work/demo"
rm -f "$work/demo/bbs/nwork/callers.log" "$work/demo/tribbs/display/"*.bbs
# The demo's configuration with the DOOR32 keyword (in the letter case a sysop might type) and
# the node directory as the drop-file directory.
{
  printf '%s\r\n' Door32 'C:\BBS\NODE1'
  sed -n '3,10p' "$source/demo/tollbell.cfg" | tr -d '\r' | sed 's/$/\r/'
} >"$work/demo/door32.cfg"

tmux -L "$server" -f /dev/null new-session -d -s "$pane" -x 80 -y 25 -c "$work/demo" \
  "env -u TOLLBELL_COM1 TERM=tmux-256color TOLLBELL_CONSOLE=tty TOLLBELL_DRIVE_C='$work/demo' \
   $python '$source/tests/e2e/bbs_standin.py' '$work/port' '$work/demo/bbs/node1' \
   '$program' door32.cfg 2>'$work/stderr'; echo \$? >'$work/rc'; sleep 60" ||
  fail "tmux did not start"

for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || fail "the stand-in BBS did not listen"
port=$(cat "$work/port")

timeout 90 "$python" "$source/tests/e2e/door32_caller.py" "$port" "$work/go" >"$work/caller" &
caller=$!

wait_text "Tess Caller" || fail "the status line never showed the caller"
expect_at 2 24 "Tess Caller"
expect_at 2 25 "Security Level: 110"
expect_at 52 25 "(38400)"
expect_at 66 25 "Time Left : 42"
echo "ok: the status line shows the name, level, speed and minutes from DOOR32.SYS"
touch "$work/go"

wait "$caller"
rc=$?
cat "$work/caller"
[ "$rc" = 0 ] || fail "the caller's session (stand-in stderr: $(cat "$work/stderr"))"
expect_exit_code 0
echo "ok: the door exited with 0"

log="$work/demo/bbs/nwork/callers.log"
grep -q "Tess Caller Left The Following Message:" "$log" 2>/dev/null ||
  fail "the callers log has no message from the caller"
grep -q "Hello from a DOOR32 caller" "$log" || fail "the message text is not in the callers log"
echo "ok: the message reached the callers log"

# A DOOR32.SYS naming a descriptor the door did not inherit: one clear line, a non-zero code.
printf '%s\r\n' 2 99 38400 "Stand-in BBS 1.0" 7 "Tess Caller" Tess 110 42 1 1 \
  >"$work/demo/bbs/node1/DOOR32.SYS"
(cd "$work/demo" && env -u TOLLBELL_COM1 TOLLBELL_CONSOLE=none TOLLBELL_DRIVE_C="$work/demo" \
  timeout 10 "$program" door32.cfg 99>&- >"$work/out" 2>"$work/err")
rc=$?
[ "$rc" = 6 ] || fail "a handle that names nothing ended the door with $rc, expected 6"
grep -qF 'DOOR32.SYS: socket handle 99 is not an open connection!' "$work/err" ||
  fail "no clear line for the handle that names nothing: $(cat "$work/err")"
echo "ok: a handle that names nothing is one clear line and exit code 6"
