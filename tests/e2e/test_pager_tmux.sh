#!/usr/bin/env bash
# Tollbell as a new sysop meets it: `make run`'s script starts the door with a local logon on a
# copy of the demo, in tmux (80x25). Types a name, checks the menu (frame glyphs, colours, the
# menu row, PRIORITY USER for a name in the demo's priority.txt), pages (the terminal bell rings,
# the banner and the sysop's prompt show, a key ends it), leaves a message (it lands in the
# demo's callers log and display file), reads the bulletin, and quits with exit code 0.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
prepare_door_test pager

bells() { tr -cd '\007' <"$work/pane.raw" | wc -c; }

menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"

# The door runs as `make run` runs it; the wrapper keeps its exit code.
start_demo_door TOLLBELL_SOUND=bell
tmux -L "$server" pipe-pane -O -t door "cat >'$work/pane.raw'"

wait_text "Please enter your name:" || fail "no logon prompt"
tmux -L "$server" send-keys -t door "Sam Caller" Enter

# The menu: frame, logo, menu row, the priority label (Sam Caller is on the demo's list).
wait_at 11 16 "$menu_row" || fail "no menu"
expect_at 4 2 "┌┐┌┐"
expect_at 3 3 "┌┘└┘"
expect_at 2 4 "┌┘"
expect_at 2 5 "│"
expect_at 79 5 "│"
expect_at 2 10 "╓╥──"
expect_at 77 10 "╥╖"
expect_at 2 15 "║║"
expect_at 77 22 "╨╜"
expect_at 30 4 "╓╥╖"
expect_at 34 21 "PRIORITY USER"
expect_colour 4 2 "4 0"
expect_colour 3 3 "12 0"
expect_colour 2 5 "11 0"
expect_colour 30 4 "11 0"
expect_colour 30 5 "12 0"
expect_colour 30 6 "4 0"
expect_colour 2 10 "12 0"
expect_colour 6 10 "6 0"
expect_colour 2 15 "6 0"
expect_colour 11 16 "14 0"
expect_colour 12 16 "15 0"
expect_colour 34 21 "12 0"
echo "ok: menu"

# Paging: the bell rings, the banner flashes, the sysop's prompt is on row 19; a key ends it.
tmux -L "$server" send-keys -t door p
wait_at 25 16 "╟─╜╟─╢" || fail "no paging banner"
wait_text "Jane Sysop... Press F10 To Enter Chat.  ESC Ends Chat" || fail "no sysop prompt"
expect_at 28 21 "Press Any Key To Abort Page"
[ "$(row_text 19 | grep -c 'Jane Sysop... Press F10')" = 1 ] || fail "sysop prompt not on row 19"
sleep 1
rang=$(bells)
[ "$rang" -gt 0 ] || fail "the terminal bell did not ring while paging"
tmux -L "$server" send-keys -t door x
wait_at 11 16 "$menu_row" || fail "paging did not end on a key"
expect_at 28 21 "      PRIORITY USER      "
echo "ok: paging ($rang bells)"

# Leaving a message for the sysop.
tmux -L "$server" send-keys -t door l
wait_text "Who Do You Want To Leave The Message To?" || fail "no recipient question"
expect_at 30 15 "1 - Jane Sysop"
expect_at 30 17 "2 - Co Sysop"
tmux -L "$server" send-keys -t door 1
wait_text "You Have 5 Lines With 68 Chars.  /S Ends & Saves Message" || fail "no message entry"
tmux -L "$server" send-keys -t door "Hello from tmux" Enter
wait_at 7 14 "Hello from tmux" || fail "typed line not echoed"
tmux -L "$server" send-keys -t door "/S" Enter
wait_at 11 16 "$menu_row" || fail "no menu after the message"
log="$work/demo/bbs/nwork/callers.log"
display="$work/demo/tribbs/display/1.bbs"
[ -f "$log" ] || fail "no callers log at demo/bbs/nwork/callers.log"
[ -f "$display" ] || fail "no display file at demo/tribbs/display/1.bbs"
grep -q " -=- Sam Caller Left The Following Message:"$'\r'"$" "$log" || fail "callers log entry"
grep -q "^Hello from tmux"$'\r'"$" "$log" || fail "message line in the callers log"
grep -q "^   Hello from tmux"$'\r'"$" "$display" || fail "message line in the display file"
grep -q "Sam Caller Said:@X0C "$'\r'"$" "$display" || fail "display file header"
echo "ok: message"

# The bulletin: the demo's sysop.bul inside the frame, in its own colours.
tmux -L "$server" send-keys -t door b
wait_at 30 21 "Press A Key To Continue" || fail "no bulletin"
expect_at 6 12 "Welcome to The Toll Booth!"
expect_colour 6 12 "14 0"
expect_colour 30 21 "15 0"
expect_at 22 4 "╓─╖"
screen | grep -q "This tenth line" && fail "the tenth bulletin line is shown"
tmux -L "$server" send-keys -t door q
wait_at 11 16 "$menu_row" || fail "the bulletin's key did not return to the menu"
[ -f "$work/rc" ] && fail "the key that closed the bulletin was taken as Quit"
echo "ok: bulletin"

# Quit: back to the BBS with exit code 0.
tmux -L "$server" send-keys -t door q
expect_exit_code 0
screen | grep -q "Returning To The Toll Booth BBS" || fail "no 'Returning To' line"
echo "ok: quit"
echo "PASS: pager in tmux"
