#!/usr/bin/env bash
# The console socket under a viewer of the door's own user gone bad, and at the door's end: a
# door with its descriptors used up does not spin, goes on serving its caller and takes the
# waiting viewer once a descriptor is free; a viewer flooding keys is dropped while the door's
# memory stays small and its caller is still answered; seventeen connections that never greet
# neither lock the sysop out nor stay for long; SIGTERM, SIGHUP and SIGINT give the
# viewers an "ended" frame and remove the socket, SIGPIPE does not end the door.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test limits
fail_context=limits

mkdir -m 700 "$work/nodes"
socket="$work/nodes/node1"
menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"

# The door itself (start_socket_door's $door is the timeout around it).
door_process() {
  local i
  for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do
    pid=$(cat /proc/"$door"/task/*/children 2>/dev/null | awk '{ print $1 }')
    [ -n "$pid" ] && return 0
    sleep 0.05
  done
  fail "no door process under $door"
}

kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The caller is answered: a key that opens the bulletin, and Enter back to the menu.
caller_answered() {
  tmux -L "$server" send-keys -t caller B
  pane=caller wait_text "$1" || pane=caller fail "the caller got no answer $2"
  tmux -L "$server" send-keys -t caller Enter
  pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "the caller is not back at the menu $2"
}

start_socket_door "$socket"
door_process
start_caller
pane=caller
wait_at 11 16 "$menu_row" || fail "the caller sees no menu"
tmux -L "$server" send-keys -t caller B
wait_text "" || true
pause 0.5
bulletin=$(screen | sed -n 3p | sed 's/^ *//;s/ *$//')
tmux -L "$server" send-keys -t caller Enter
wait_at 11 16 "$menu_row" || fail "the caller did not come back from the bulletin"
[ -n "$bulletin" ] || fail "the bulletin shows nothing to look for"

# Out of descriptors: the door's limit is lowered to one above its lowest free descriptor, a
# viewer takes that one, and a status query waits in the queue. The door's CPU time while
# it waits is set against the same door idle just before.
idle_start=$(cpu_ticks "$pid")
sleep 2
idle=$(($(cpu_ticks "$pid") - idle_start))
lowest_free=$(ls /proc/"$pid"/fd | sort -n | awk 'BEGIN { n = 0 } $1 == n { n++ } END { print n }')
limit=$((lowest_free + 1))
free=1
read -r soft hard < <(prlimit --pid "$pid" --nofile --raw --noheadings -o SOFT,HARD)
prlimit --pid "$pid" --nofile="$limit:$hard" ||
  fail "could not lower the door's descriptor limit"
holders=
for ((h = 1; h <= free; h++)); do
  "$python" "$peer" ended "$socket" >"$work/holder$h.out" &
  holders="$holders $!"
  wait_in_file "$work/holder$h.out" attached
  grep -q attached "$work/holder$h.out" || fail "viewer $h of $free did not attach"
done
"$python" "$peer" status "$socket" >"$work/waiting.out" &
waiting=$!
pause 0.3
busy_start=$(cpu_ticks "$pid")
sleep 2
busy=$(($(cpu_ticks "$pid") - busy_start))
echo "out of descriptors: $busy CPU ticks in 2 s against $idle idle (ratio $(awk -v b="$busy" -v i="$idle" 'BEGIN { printf "%.1f", b / (i > 0 ? i : 1) }'))"
[ "$busy" -le $((idle * 3 + 10)) ] || fail "the door spins with its descriptors used up"
caller_answered "$bulletin" "while the door is out of descriptors"
kill -0 "$waiting" 2>/dev/null || fail "the waiting query was answered without a descriptor"
prlimit --pid "$pid" --nofile="$soft:$hard" || fail "could not raise the limit again"
wait $waiting || fail "the waiting query was not answered once a descriptor was free"
[ "$(cat "$work/waiting.out")" = "menu Tess Caller" ] || fail "status '$(cat "$work/waiting.out")'"
echo "ok: out of descriptors the door does not spin, serves its caller and accepts again"

# A flood of keys from a viewer: dropped again and again, the door stays small.
before=$(kib "$pid" VmHWM)
"$python" "$peer" flood "$socket" 3 >"$work/flood.out" &
flooder=$!
pause 1
caller_answered "$bulletin" "during the flood"
wait $flooder
after=$(kib "$pid" VmHWM)
grep -q "^dropped [1-9][0-9]* times: too many keys at once" "$work/flood.out" ||
  fail "the flooding viewer was not dropped: $(cat "$work/flood.out")"
echo "flood: $(cat "$work/flood.out"); door's peak memory ${before} kB before, ${after} kB after"
[ $((after - before)) -lt 4096 ] || fail "the door grew by $((after - before)) kB in the flood"
caller_answered "$bulletin" "after the flood"
echo "ok: a flooding viewer is dropped, the door's memory stays small, the caller is answered"

# Seventeen silent connections: the sysop still gets in, and they do not stay.
"$python" "$peer" silent "$socket" 17 20 >"$work/silent.out" &
silent=$!
wait_in_file "$work/silent.out" open
status=$("$python" "$peer" status "$socket") || fail "no status with 17 silent connections"
[ "$status" = "menu Tess Caller" ] || fail "status '$status'"
start_viewer viewer "$socket"
pane=viewer wait_at 11 16 "$menu_row" || pane=viewer fail "the sysop is locked out by silent connections"
tmux -L "$server" send-keys -t viewer C-]
pane=viewer wait_text "detached" || pane=viewer fail "the viewer did not detach"
wait $silent
[ "$(tail -1 "$work/silent.out")" = "closed 17 of 17" ] ||
  fail "silent connections stayed: $(cat "$work/silent.out")"
echo "ok: 17 silent connections neither lock the sysop out nor stay"

# The end: the viewer attached above and one a signal get the "ended" frame.
kill -PIPE "$pid"
pause 0.3
kill -0 "$pid" 2>/dev/null || fail "SIGPIPE ended the door"
"$python" "$peer" status "$socket" >/dev/null || fail "the door stopped answering after SIGPIPE"
for h in $holders; do kill -0 "$h" 2>/dev/null || fail "a viewer was dropped on SIGPIPE"; done
echo "ok: SIGPIPE does not end the door"
kill -TERM "$pid"
wait_for_door 10 || fail "the door did not end on SIGTERM"
wait $holders
for ((h = 1; h <= free; h++)); do
  [ "$(tail -1 "$work/holder$h.out")" = "the door was ended by SIGTERM" ] ||
    fail "viewer $h was told: $(cat "$work/holder$h.out")"
done
[ -e "$socket" ] && fail "the socket outlived the door"
for sig in HUP INT; do
  start_socket_door "$socket"
  door_process
  "$python" "$peer" ended "$socket" >"$work/ended.out" &
  viewer=$!
  wait_in_file "$work/ended.out" attached
  kill -"$sig" "$pid"
  wait_for_door 10 || fail "the door did not end on SIG$sig"
  wait $viewer
  [ "$(tail -1 "$work/ended.out")" = "the door was ended by SIG$sig" ] ||
    fail "on SIG$sig the viewer was told: $(cat "$work/ended.out")"
  [ -e "$socket" ] && fail "the socket outlived the door on SIG$sig"
done
echo "ok: SIGTERM, SIGHUP and SIGINT tell the viewers and remove the socket"
echo "PASS: limits"
