#!/usr/bin/env bash
# The sysop's terminal for real: the console demo runs in tmux (80x25) on the real host. Checks
# that the box glyphs stand at their cells as Unicode characters, that colours arrive, that
# function keys, Home, Alt+D and a lone Escape reach the program as BIOS codes, and that the
# door's last screen stays with the shell's next line below the door's cursor.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"
demo="$build/tests/console_demo"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

if [ ! -x "$demo" ]; then
  echo "FAIL: $build/tests/console_demo is not built"
  exit 1
fi
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed"
  exit 1
fi

work=$(mktemp -d)
term=""
server=""
pane=demo
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
servers=()  # one tmux server per run: a server that was just killed may still hold its name
cleanup() {
  for s in "${servers[@]}"; do
    tmux -L "$s" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$s"  # kill-server leaves the socket file
  done
  rm -rf "$work"
}
trap cleanup EXIT

run_with_term() {
  term=$1
  fail_context="TERM=$term"
  server="tollbell-console-$$-$term"
  servers+=("$server")
  # The shell prints the exit code where its next line would go: right below the door's cursor.
  local command="env TERM=$term TOLLBELL_CONSOLE=tty TOLLBELL_SOUND=none '$demo'"
  tmux -L "$server" -f /dev/null new-session -d -s demo -x 80 -y 25 -c "$work" \
    "$command; echo \"EXIT=\$?\"; sleep 60" || fail "tmux did not start"

  wait_row 7 "  Glyphs: ☺☻♥■⌂░▒▓█" || fail "the demo's screen did not appear"

  # The double-line box: corners, edges and sides at their cells.
  expect_at 3 2 "╔"
  expect_at 4 2 "═"
  expect_at 61 2 "═"
  expect_at 62 2 "╗"
  expect_at 3 3 "║"
  expect_at 62 4 "║"
  expect_at 3 5 "╚"
  expect_at 30 5 "═"
  expect_at 62 5 "╝"
  local title
  title=$(row_text 3)
  [ "${title:0:25}" = "  ║ TOLLBELL CONSOLE DEMO" ] || fail "no title in the box"

  # Colours: yellow on blue border, white on blue title, white on red glyph row.
  expect_colour 3 2 "14 1"
  expect_colour 5 3 "15 1"
  expect_colour 3 7 "15 4"

  # Each key's BIOS code(s) on rows 9 on.
  local row=9 key want
  local keys=(F6 F7 F9 F10 Home M-d End Up Escape x q)
  local wants=("KEY 00 40" "KEY 00 41" "KEY 00 43" "KEY 00 44" "KEY 00 47" "KEY 00 20"
               "KEY 00 4F" "KEY 00 48" "KEY 1B" "KEY 78" "KEY 71")
  for i in "${!keys[@]}"; do
    key=${keys[$i]}
    want=${wants[$i]}
    tmux -L "$server" send-keys -t demo "$key"
    wait_row "$row" "$want" ||
      fail "key $key: row $row is '$(row_text "$row")', expected '$want'"
    row=$((row + 1))
  done
  expect_colour 1 9 "10 0"

  # 'q' ended the program: exit code 0, the last screen kept, the shell's line below the cursor
  # (the door's cursor is at the start of the row after "KEY 71").
  wait_row $((row + 1)) "EXIT=0" ||
    fail "expected EXIT=0 on row $((row + 1)), the row below the door's cursor"
  expect_at 3 2 "╔"
  expect_at 62 5 "╝"
  [ "$(row_text 9)" = "KEY 00 40" ] || fail "the door's last screen was not kept"
  echo "ok: TERM=$term"
}

run_with_term tmux-256color
run_with_term screen
echo "PASS: console in tmux"
