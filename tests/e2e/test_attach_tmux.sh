#!/usr/bin/env bash
# The sysop's console on a socket, for real: a headless door with a telnet caller on loopback
# serves its console at a socket in a directory it makes; tollbell-attach in tmux shows the
# caller's screen and the status line at their cells; the caller pages and the viewer shows the
# banner and rings; the viewer detaches with Ctrl-] while the page goes on; a second viewer,
# through the node monitor of the directory, finds the node marked as paging and sees the banner
# at once; F10 there opens the chat and text goes both ways; Alt-D runs the sysop's shell on a
# pseudo-terminal shown in the viewer; the caller quits, the viewer is told and the monitor
# waits for nodes again, the socket is gone.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test attach

cat >"$work/shell.sh" <<'SHELL'
#!/bin/sh
echo "shell ready on $(tty)"
read -r line
sh -c "$line"
SHELL
chmod +x "$work/shell.sh"

socket="$work/nodes/node1"
start_socket_door "$socket" "COMSPEC=$work/shell.sh"
[ "$(stat -c %a "$work/nodes")" = 700 ] || fail "the socket's directory is not owner-only"
[ "$(stat -c %a "$socket")" = 600 ] || fail "the socket is not owner-only"
[ -S "$socket" ] || fail "no socket at $socket"
echo "ok: socket and directory owner-only"

start_caller
menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"
pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "the caller sees no menu"

# The first viewer: the caller's screen on the same cells, and the status line below it.
start_viewer viewer "$socket"
pane=viewer
wait_at 11 16 "$menu_row" || fail "the viewer shows no menu"
wait_at 2 24 "Tess Caller" || fail "no status line in the viewer"
expect_at 2 25 "Security Level: 110"
for row in $(seq 1 23); do
  [ "$(pane=viewer row_text "$row")" = "$(pane=caller row_text "$row")" ] ||
    fail "row $row differs from the caller's: '$(pane=caller row_text "$row")'"
done
caller_colour=$(pane=caller cell_colour 2 10)
[ -n "$caller_colour" ] && [ "$caller_colour" != "7 0" ] || fail "the frame has no colour for the caller"
expect_colour 2 10 "$caller_colour"
echo "ok: the viewer shows the caller's screen and the status line"

# A page: the banner in the viewer, and its bells.
bells_before=$(bell_count viewer)
tmux -L "$server" send-keys -t caller P
wait_text "Press F10 To Enter Chat" || fail "no paging banner in the viewer"
for _ in $(seq $((60 * TOLLBELL_TEST_SLOWNESS))); do
  [ $(($(bell_count viewer) - bells_before)) -ge 2 ] && break
  sleep 0.05
done
[ $(($(bell_count viewer) - bells_before)) -ge 2 ] || fail "the viewer did not ring"
echo "ok: the page shows and rings in the viewer"

# Ctrl-] detaches; the door goes on paging.
tmux -L "$server" send-keys -t viewer C-]
wait_text "tollbell-attach: detached; the door goes on" || fail "no word of detaching"
kill -0 "$door" 2>/dev/null || fail "the door ended when the viewer detached"
pane=caller wait_text "Press Any Key To Abort Page" || pane=caller fail "the page did not go on"
echo "ok: detaching leaves the door running"

# The node monitor of the directory: the paging node marked, then attaching to it with P.
start_viewer lister "$work/nodes"
pane=lister
wait_text "Tollbell nodes in $work/nodes" || fail "no node monitor"
wait_text "P attaches to the node that pages" || fail "the monitor offers no key for the page"
screen | grep -qE '^\* +1  Tess Caller +PAGING THE SYSOP' || fail "the node is not marked paging"
tmux -L "$server" send-keys -t lister P
# At once: the current screen, without waiting for the door to draw anything new.
for _ in $(seq $((20 * TOLLBELL_TEST_SLOWNESS))); do screen | grep -qF "Press F10 To Enter Chat" && break; sleep 0.05; done
screen | grep -qF "Press F10 To Enter Chat" || fail "the second viewer did not see the banner at once"
expect_at 2 24 "Tess Caller"
echo "ok: a second viewer sees the current screen at once"

# F10 answers the page: the chat, and text both ways.
tmux -L "$server" send-keys -t lister F10
wait_text "[ Chat Mode ]" || fail "F10 did not open the chat"
pane=caller wait_text "[ Chat Mode ]" || pane=caller fail "the caller is not in the chat"
tmux -L "$server" send-keys -t lister "hello from the sysop"
pane=caller wait_text "hello from the sysop" || pane=caller fail "the caller did not see the sysop"
tmux -L "$server" send-keys -t caller "hi from the caller"
wait_text "hi from the caller" || fail "the sysop did not see the caller"
tmux -L "$server" send-keys -t lister Escape
wait_at 11 16 "$menu_row" || fail "no menu after the chat"
echo "ok: chat both ways"

# Alt-D: the shell on a pseudo-terminal of the door's, seen and typed into through the viewer.
tmux -L "$server" send-keys -t lister M-d
wait_text "shell ready on /dev/pts/" || fail "the shell did not show in the viewer"
tmux -L "$server" send-keys -t lister "echo ran > '$work/marker'" Enter
wait_at 11 16 "$menu_row" || fail "no menu in the viewer after the shell"
[ -f "$work/marker" ] || fail "the sysop's command did not run"
echo "ok: the shell through the viewer"

# The caller quits: the viewer is told, the door ends well, the socket is gone.
tmux -L "$server" send-keys -t caller q
wait_text "Last: node 1 (node1): the door has ended" || fail "the viewer was not told the door ended"
wait_text "No node is running; waiting for one to start." || fail "the monitor does not wait for nodes"
wait_for_door 15 || fail "the door did not end"
[ "$door_rc" = 0 ] || fail "the door exited with $door_rc"
[ -e "$socket" ] && fail "the socket is still there"
echo "PASS: the console on a socket in tmux"
