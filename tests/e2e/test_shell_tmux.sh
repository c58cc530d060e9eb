#!/usr/bin/env bash
# The sysop's keys that hand the terminal around, for real in tmux (80x25): Alt-D drops to the
# command interpreter on a screen that shows the door's "Type EXIT" line, the sysop's command
# runs, and after exit the door's menu is back; F10 opens the chat with its rule on row 11 and
# ESC brings the menu back.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/tmux_lib.sh"
prepare_door_test shell

# The command interpreter: says it is there, runs one command line the sysop types, and ends.
cat >"$work/shell.sh" <<'SHELL'
#!/bin/sh
echo "shell ready"
read -r line
sh -c "$line"
SHELL
chmod +x "$work/shell.sh"
menu_row="P)age Sysop    L)eave Message     Q)uit To BBS    B)ulletin"

start_demo_door TOLLBELL_SOUND=none "COMSPEC=$work/shell.sh"

wait_text "Please enter your name:" || fail "no logon prompt"
tmux -L "$server" send-keys -t door "Jane Doe" Enter
wait_at 11 16 "$menu_row" || fail "no menu"

# Alt-D: the shell's screen, a command, exit, the menu again.
tmux -L "$server" send-keys -t door M-d
wait_row 1 "Type EXIT to return to the door....." || fail "no 'Type EXIT' line before the shell"
wait_row 3 "shell ready" || fail "the shell did not start below the door's line"
tmux -L "$server" send-keys -t door "echo ran > '$work/marker'" Enter
wait_at 11 16 "$menu_row" || fail "no menu after the shell"
[ -f "$work/marker" ] || fail "the sysop's command did not run"
expect_at 2 24 "Jane Doe"
echo "ok: shell"

# F10: the split chat (a local logon has ANSI), typing in the sysop's pane, ESC back.
tmux -L "$server" send-keys -t door F10
wait_at 33 11 "[ Chat Mode ]" || fail "no chat rule on row 11"
tmux -L "$server" send-keys -t door "hello there"
wait_at 1 1 "hello there" || fail "typed text not in the sysop's pane"
tmux -L "$server" send-keys -t door Escape
wait_at 11 16 "$menu_row" || fail "no menu after the chat"
echo "ok: chat"

tmux -L "$server" send-keys -t door q
expect_exit_code 0
echo "PASS: shell and chat in tmux"
