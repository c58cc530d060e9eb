#!/usr/bin/env bash
# A directory of console sockets, one a caller (TOLLBELL_CONSOLE=socket-dir:DIR): a door whose
# DOOR.SYS names node 5 serves node5; a second door told node 5 as well takes the next free
# name instead; eight doors with DORINFO1.DEF (no node number) started at once each claim a
# nodeN of their own; tollbell-attach DIR lists every node with its caller, and attaches to
# one; each socket goes with its door. A directory others can write to is refused at the start.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test socketdir
fail_context=socket-dir
nodes="$work/nodes"
menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"
pids=
extra_cleanup='kill $pids 2>/dev/null'

# A copy of the demo for one door in $work/$1, with a drop file for caller $2: DOOR.SYS naming
# node $3, or DORINFO1.DEF (which names no node) when $3 is "-".
door_demo() {
  local demo="$work/$1"
  cp -r "$source/demo" "$demo"
  rm -f "$demo/bbs/nwork/callers.log" "$demo/tribbs/display/"*.bbs
  if [ "$3" = - ]; then
    sed -i '1s/.*/RBBS\r/' "$demo/tollbell.cfg"
    printf '%s\r\n' "The Toll Booth BBS" Jane Sysop COM2 "38400 BAUD,N,8,1" 0 \
      "${2% *}" "${2#* }" "Springfield, IL" 1 110 45 >"$demo/bbs/DORINFO1.DEF"
  else
    {
      printf '%s\r\n' "COM2:" 38400 8 "$3" Y Y Y Y Y "$2" "Springfield, IL" 555-1234 \
        555-5678 SECRET 110 5 12/31/99 2700 45 GR
      for n in $(seq 21 35); do printf 'filler %s\r\n' "$n"; done
      printf '%s\r\n' Tess "filler 37" Y
    } >"$demo/bbs/DOOR.SYS"
  fi
}

# The door for the demo $1 with its caller on stdio (its input held open by a sleep); $pids
# gets the timeout around it, which passes a signal on.
start_stdio_door() {
  (cd "$work/$1" && exec env TOLLBELL_CONSOLE="socket-dir:$nodes" TOLLBELL_COM2=stdio \
    TOLLBELL_DRIVE_C="$work/$1" timeout 60 "$program" tollbell.cfg < <(exec sleep 60 2>/dev/null) \
    >"$work/$1.out" 2>"$work/$1.err") &
  pids="$pids $!"
}

# Waits until the directory holds $1 sockets.
wait_sockets() {
  local i
  for ((i = 0; i < 200 * TOLLBELL_TEST_SLOWNESS; i++)); do
    [ "$(find "$nodes" -maxdepth 1 -type s | wc -l)" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# A directory others can write to: refused before anything else.
mkdir -m 777 "$work/open" && chmod 777 "$work/open"
door_demo refused "Ann Five" 5
if (cd "$work/refused" && TOLLBELL_CONSOLE="socket-dir:$work/open" TOLLBELL_COM2=stdio \
    TOLLBELL_DRIVE_C="$work/refused" timeout 10 "$program" tollbell.cfg </dev/null >/dev/null 2>"$work/refused.err"); then
  fail "the door ran with an open directory of sockets"
fi
[ "$(cat "$work/refused.err")" = "tollbell: TOLLBELL_CONSOLE=socket-dir:$work/open: $work/open: others can write to it (mode 0777); make it private: chmod 700 $work/open" ] ||
  fail "the door said: $(cat "$work/refused.err")"
echo "ok: a directory of sockets others can write to is refused"

# The node named by its drop file, on a telnet line; the directory is made owner-only.
door_demo five "Ann Five" 5
port=$(free_port)
(cd "$work/five" && exec env TOLLBELL_CONSOLE="socket-dir:$nodes" TOLLBELL_COM2="telnet:127.0.0.1:$port" \
  TOLLBELL_DRIVE_C="$work/five" timeout 100 "$program" tollbell.cfg 2>"$work/stderr") &
door=$!
trap attach_cleanup EXIT
for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do grep -q "waiting for a telnet caller" "$work/stderr" && break; sleep 0.1; done
grep -q "waiting for a telnet caller" "$work/stderr" || fail "the door did not wait: $(cat "$work/stderr")"
[ "$(stat -c %a "$nodes")" = 700 ] || fail "the directory of sockets is not owner-only"
start_caller
pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "the caller sees no menu"
[ -S "$nodes/node5" ] || fail "no node5: $(ls "$nodes")"
echo "ok: the node named in DOOR.SYS serves node5"

# Told node 5 as well: the next free name. Then eight doors that know no number, at once.
door_demo clash "Bob Clash" 5
start_stdio_door clash
wait_sockets 2 || fail "the second node 5 made no socket: $(ls "$nodes")"
[ -S "$nodes/node1" ] || fail "the second node 5 did not take node1: $(ls "$nodes")"
for n in 1 2 3 4 5 6 7 8; do door_demo "plain$n" "Cy Plain$n" -; done
for n in 1 2 3 4 5 6 7 8; do start_stdio_door "plain$n"; done
wait_sockets 10 || fail "not every door made its socket: $(ls "$nodes"; cat "$work"/plain*.err)"
expected="node1 node10 node2 node3 node4 node5 node6 node7 node8 node9"
[ "$(ls "$nodes" | sort | tr '\n' ' ')" = "$expected " ] || fail "the sockets: $(ls "$nodes")"
"$attach" "$nodes" </dev/null >"$work/list" 2>&1
for caller in "Ann Five" "Bob Clash" "Cy Plain1" "Cy Plain8"; do
  grep -q "  $caller " "$work/list" || fail "$caller is not listed: $(cat "$work/list")"
done
grep -q " node5  *Ann Five " "$work/list" || fail "node5 is not Ann's: $(cat "$work/list")"
grep -q " node1  *Bob Clash " "$work/list" || fail "node1 is not Bob's: $(cat "$work/list")"
[ "$(grep -c "^  *[0-9][0-9]*  node" "$work/list")" = 10 ] || fail "the list: $(cat "$work/list")"
echo "ok: ten doors in one directory, each with a socket of its own, all listed"

# A viewer of the telnet caller's node.
start_viewer viewer2 "$nodes/node5"
pane=viewer2 wait_at 11 16 "$menu_row" || pane=viewer2 fail "the viewer of node5 shows no menu"
pane=viewer2 wait_at 2 24 "Ann Five" || pane=viewer2 fail "node5's status line is not Ann's"
tmux -L "$server" send-keys -t viewer2 C-]
echo "ok: a viewer attaches to node5"

# Each socket goes with its door.
kill $pids 2>/dev/null
kill "$door"
wait_for_door 10 || fail "the telnet door did not end"
door=
for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do
  [ -z "$(find "$nodes" -maxdepth 1 -type s)" ] && break
  sleep 0.05
done
[ -z "$(find "$nodes" -maxdepth 1 -type s)" ] || fail "sockets outlived their doors: $(ls "$nodes")"
echo "PASS: socket-dir"
