#!/usr/bin/env bash
# The sysop's node monitor, for real: three headless doors with telnet callers on loopback serve
# their consoles in one directory; tollbell-attach DIR in tmux lists them live (a node started
# after it appears without a key), sleeps while nothing changes (its wakeups are counted), and
# attaches to node 1 with one key; a page on node 2 then rings and shows a notice, Ctrl-P goes
# to node 2, where F10 answers; detaching mid-chat ends the chat on the caller's screen; a page
# seen in the list rings once and P attaches to its node. An
# 80x24 viewer shows the menu and a status row (Home shows the other), and Alt-D's shell there
# gets the viewer's TERM and the user's HOME; when the caller hangs up, the viewer says so and
# exits 0.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test monitor

cat >"$work/shell.sh" <<'SHELL'
#!/bin/sh
echo "shell sees TERM=$TERM HOME=$HOME USER=$USER"
read -r line
SHELL
chmod +x "$work/shell.sh"
home=$(getent passwd "$(id -u)" | cut -d: -f6)

nodes="$work/nodes"
doors=()
extra_cleanup='for d in "${doors[@]}"; do kill "$d" 2>/dev/null; done'
menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"

# Node N with caller NAME: its own demo, door, and telnet caller in session callerN.
start_node() {
  local node=$1 name=$2
  prepare_remote_demo "$name"
  mv "$work/demo" "$work/demo$node"
  door_demo="$work/demo$node" start_socket_door "$nodes/node$node" "COMSPEC=$work/shell.sh" \
    HOME=/ TERM=dumb
  doors+=("$door")
  start_caller "caller$node"
  pane="caller$node" wait_at 11 16 "$menu_row" || pane="caller$node" fail "caller $node sees no menu"
}

monitor_line() { screen | grep -E "^[* ] +$1  "; }

start_node 1 "Ann One"
start_node 2 "Bob Two"

start_viewer monitor "$nodes"
pane=monitor
wait_text "Tollbell nodes in $nodes" || fail "no node monitor"
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do
  monitor_line 1 | grep -q "Ann One *menu" && monitor_line 2 | grep -q "Bob Two *menu" && break
  sleep 0.1
done
monitor_line 1 | grep -q "Ann One *menu" || fail "node 1 is not listed at the menu"
monitor_line 2 | grep -q "Bob Two *menu" || fail "node 2 is not listed at the menu"
echo "ok: the monitor lists the running nodes"

# A node that starts now appears by itself.
start_node 3 "Cid Three"
pane=monitor
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do monitor_line 3 | grep -q "Cid Three *menu" && break; sleep 0.1; done
monitor_line 3 | grep -q "Cid Three *menu" || fail "node 3 did not appear without a key"
echo "ok: a node started after the monitor appears without a key"

# While nothing changes the monitor sleeps: its context switches over a few quiet seconds.
pane_pid=$(tmux -L "$server" display -p -t monitor '#{pane_pid}')
monitor_pid=""
for _ in $(seq $((20 * TOLLBELL_TEST_SLOWNESS))); do
  monitor_pid=$(ps -o pid= --ppid "$pane_pid" | tr -d ' ' | head -1)
  [ -n "$monitor_pid" ] && break
  sleep 0.1
done
[ -n "$monitor_pid" ] || fail "no monitor process"
sleep 1
# Wakeups of the monitor over 4 quiet seconds, as context switches; fails above one a second.
count_wakeups() {
  local before after wakeups
  before=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$monitor_pid/status")
  sleep 4
  after=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$monitor_pid/status")
  wakeups=$((after - before))
  echo "figure: $1 woke $wakeups times in 4 s ($(awk "BEGIN {print $wakeups / 4}") a second)"
  [ "$wakeups" -le 4 ] || fail "$1 woke $wakeups times in 4 seconds"
}
count_wakeups "the idle monitor's list"
echo "ok: the idle monitor wakes at most once a second"

# One key attaches to node 1; watching it, with the other nodes, is as quiet.
tmux -L "$server" send-keys -t monitor 1
wait_at 11 16 "$menu_row" || fail "the monitor did not attach to node 1"
wait_at 2 24 "Ann One" || fail "no status line of node 1"
echo "ok: one key attaches to a node"
sleep 1
count_wakeups "the monitor showing node 1"

# A page on node 2 while node 1 is shown: a bell, a notice, and Ctrl-P goes there.
bells_before=$(bell_count monitor)
tmux -L "$server" send-keys -t caller2 P
pane=caller2 wait_text "Press Any Key To Abort Page" || pane=caller2 fail "node 2 did not page"
pane=monitor
wait_text "Node 2 (node2): Bob Two pages you. Ctrl-P goes there." || fail "no notice of the page"
sleep 2  # node 2's later cycles do not ring here again
[ $(($(bell_count monitor) - bells_before)) = 1 ] ||
  fail "the page on node 2 rang $(($(bell_count monitor) - bells_before)) times here"
title=$(tmux -L "$server" display -p -t monitor '#{pane_title}')
[[ "$title" == *"Bob Two pages you"* ]] || fail "the terminal's title is '$title'"
expect_at 2 24 "Ann One"
echo "ok: a page on node 2 rings and shows while node 1 is attached"
tmux -L "$server" send-keys -t monitor C-p
wait_text "Press F10 To Enter Chat" || fail "Ctrl-P did not go to the paging node"
wait_at 2 24 "Bob Two" || fail "not node 2's status line after Ctrl-P"
tmux -L "$server" send-keys -t monitor F10
wait_text "[ Chat Mode ]" || fail "F10 did not open the chat"
pane=caller2 wait_text "[ Chat Mode ]" || pane=caller2 fail "the caller is not in the chat"
echo "ok: Ctrl-P goes to node 2, where F10 answers"

# Detaching mid-chat ends the chat on the caller's screen; the monitor's list comes back.
tmux -L "$server" send-keys -t monitor C-]
wait_text "detached; the chat ends as with ESC" || fail "the viewer did not say the chat ends"
monitor_line 2 | grep -q "Bob Two *menu" || wait_text "Bob Two" || fail "no list after detaching"
pane=caller2 wait_at 11 16 "$menu_row" || pane=caller2 fail "the caller is still in the chat"
screen_of_caller=$(pane=caller2 screen)
[[ "$screen_of_caller" != *"[ Chat Mode ]"* ]] || pane=caller2 fail "the chat is still shown"
echo "ok: detaching mid-chat ends the chat for the caller"

# A page while the list is shown: the node is marked and listed first, the bell rings once
# (not at each of the page's cycles), and P attaches to it.
pane=monitor
bells_before=$(bell_count monitor)
tmux -L "$server" send-keys -t caller3 P
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do screen | grep -qE '^\* +3  Cid Three +PAGING THE SYSOP' && break; sleep 0.1; done
[ "$(screen | sed -n 4p | grep -cE '^\* +3  Cid Three +PAGING THE SYSOP')" = 1 ] ||
  fail "the paging node is not marked first"
wait_text "P attaches to the node that pages" || fail "no key offered for the page"
sleep 3  # the page's next cycles ring at the door, not here
[ $(($(bell_count monitor) - bells_before)) = 1 ] ||
  fail "the list rang $(($(bell_count monitor) - bells_before)) times for one page"
tmux -L "$server" send-keys -t monitor P
wait_text "Press F10 To Enter Chat" || fail "P did not attach to the paging node"
wait_at 2 24 "Cid Three" || fail "P attached to another node"
tmux -L "$server" send-keys -t monitor C-]
wait_text "Last: node 3 (node3): detached; the door goes on" || fail "no list after detaching"
echo "ok: a page rings the list once and P attaches to its node"

tmux -L "$server" send-keys -t monitor q
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do [ -s "$work/monitor.rc" ] && break; sleep 0.05; done
[ "$(cat "$work/monitor.rc" 2>/dev/null)" = 0 ] || fail "Q did not end the monitor with 0"
echo "ok: Q leaves the monitor"

# A phone-sized viewer: rows 1 to 23, and a status row; Home shows the other.
start_viewer small "$nodes/node1" 24
pane=small
wait_at 11 16 "$menu_row" || fail "the 80x24 viewer shows no menu"
wait_at 2 24 "Ann One" || fail "the 80x24 viewer shows no status row"
tmux -L "$server" send-keys -t small Home
wait_at 2 24 "Security Level: 110" || fail "Home did not show the second status row"
echo "ok: an 80x24 viewer shows the menu and the status rows"

# Alt-D: the shell has the viewer's terminal type and the user's home, below the hint.
tmux -L "$server" send-keys -t small M-d
wait_text "shell sees TERM=tmux-256color HOME=$home USER=$(id -un)" ||
  fail "the shell's environment is wrong"
screen | grep -qF "Type EXIT to return to the door" || fail "the hint did not stay on screen"
tmux -L "$server" send-keys -t small Enter
wait_at 11 16 "$menu_row" || fail "no menu after the shell"
echo "ok: Alt-D's shell has TERM and HOME, and the hint stays"

# The caller hangs up: the viewer says so and ends with 0.
tmux -L "$server" kill-session -t caller1
wait_text "tollbell-attach: the caller hung up; the door has ended" ||
  fail "the viewer did not say the caller hung up"
for _ in $(seq $((100 * TOLLBELL_TEST_SLOWNESS))); do [ -s "$work/small.rc" ] && break; sleep 0.05; done
[ "$(cat "$work/small.rc" 2>/dev/null)" = 0 ] || fail "the viewer exited with $(cat "$work/small.rc")"
echo "ok: a caller's hang-up ends the viewer with 0"
echo "PASS: the node monitor in tmux"
