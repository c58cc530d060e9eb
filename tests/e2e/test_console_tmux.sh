#!/usr/bin/env bash
# The sysop's terminal for real: the console demo runs in tmux (80x25) on the real host. Checks
# that the box glyphs stand at their cells as Unicode characters, that colours arrive, that
# function keys, Home, Alt+D and a lone Escape reach the program as BIOS codes, and that the
# door's last screen stays with the shell's next line below the door's cursor.
# Arguments: the build directory, the source directory.
set -u
build=${1:?usage: test_console_tmux.sh BUILD_DIR SOURCE_DIR}
demo="$(cd "$build" 2>/dev/null && pwd)/tests/console_demo"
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
servers=()  # one tmux server per run: a server that was just killed may still hold its name
cleanup() {
  for s in "${servers[@]}"; do
    tmux -L "$s" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$s"  # kill-server leaves the socket file
  done
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux -L "$server" capture-pane -p -t demo; }

fail() {
  echo "FAIL (TERM=$term): $*"
  echo "--- screen:"
  screen 2>/dev/null | sed 's/^/| /'
  exit 1
}

# Waits up to five seconds until row (1-based) reads exactly the text.
wait_row() {
  local row=$1 text=$2 i
  for ((i = 0; i < 100; i++)); do
    [ "$(screen | sed -n "${row}p")" = "$text" ] && return 0
    sleep 0.05
  done
  return 1
}

# The character at column, row (1-based).
cell() {
  local line
  line=$(screen | sed -n "${2}p")
  printf '%s' "${line:$(($1 - 1)):1}"
}

expect_cell() {
  local column=$1 row=$2 want=$3 got
  got=$(cell "$column" "$row")
  [ "$got" = "$want" ] || fail "cell ($column,$row) is '$got', expected '$want'"
}

# Colour of a cell from capture-pane -e: a small SGR tracker, since tmux only sends changes and
# they carry across lines. Prints "FG BG" as PC colour numbers (bright foreground 8-15).
cell_colour() {
  tmux -L "$server" capture-pane -p -e -t demo | /usr/bin/python3 -c '
import re, sys
column, row = int(sys.argv[1]) - 1, int(sys.argv[2]) - 1
pc_of_ansi = [0, 4, 2, 6, 1, 5, 3, 7]
fg, bg, bold = 7, 0, False
lines = sys.stdin.read().split("\n")
for y, line in enumerate(lines):
    x = 0
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = [int(c) if c else 0 for c in part[2:-1].split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0: fg, bg, bold = 7, 0, False
                elif c == 1: bold = True
                elif c == 22: bold = False
                elif 30 <= c <= 37: fg = pc_of_ansi[c - 30]
                elif c == 39: fg = 7
                elif 40 <= c <= 47: bg = pc_of_ansi[c - 40]
                elif c == 49: bg = 0
                elif 90 <= c <= 97: fg = pc_of_ansi[c - 90] + 8
                elif c in (38, 48): i += 2
                i += 1
            continue
        for ch in part:
            if y == row and x == column:
                f = fg | 8 if bold and fg < 8 else fg
                print(f, bg)
                sys.exit(0)
            x += 1
sys.exit(1)
' "$1" "$2"
}

expect_colour() {
  local column=$1 row=$2 want=$3 got
  got=$(cell_colour "$column" "$row") || fail "no colour found for cell ($column,$row)"
  [ "$got" = "$want" ] || fail "cell ($column,$row) has colour '$got', expected '$want'"
}

run_with_term() {
  term=$1
  server="tollbell-console-$$-$term"
  servers+=("$server")
  # The shell prints the exit code where its next line would go: right below the door's cursor.
  local command="env TERM=$term TOLLBELL_CONSOLE=tty TOLLBELL_SOUND=none '$demo'"
  tmux -L "$server" -f /dev/null new-session -d -s demo -x 80 -y 25 -c "$work" \
    "$command; echo \"EXIT=\$?\"; sleep 60" || fail "tmux did not start"

  wait_row 7 "  Glyphs: ☺☻♥■⌂░▒▓█" || fail "the demo's screen did not appear"

  # The double-line box: corners, edges and sides at their cells.
  expect_cell 3 2 "╔"
  expect_cell 4 2 "═"
  expect_cell 61 2 "═"
  expect_cell 62 2 "╗"
  expect_cell 3 3 "║"
  expect_cell 62 4 "║"
  expect_cell 3 5 "╚"
  expect_cell 30 5 "═"
  expect_cell 62 5 "╝"
  local title
  title=$(screen | sed -n 3p)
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
      fail "key $key: row $row is '$(screen | sed -n "${row}p")', expected '$want'"
    row=$((row + 1))
  done
  expect_colour 1 9 "10 0"

  # 'q' ended the program: exit code 0, the last screen kept, the shell's line below the cursor
  # (the door's cursor is at the start of the row after "KEY 71").
  wait_row $((row + 1)) "EXIT=0" ||
    fail "expected EXIT=0 on row $((row + 1)), the row below the door's cursor"
  expect_cell 3 2 "╔"
  expect_cell 62 5 "╝"
  [ "$(screen | sed -n 9p)" = "KEY 00 40" ] || fail "the door's last screen was not kept"
  echo "ok: TERM=$term"
}

run_with_term tmux-256color
run_with_term screen
echo "PASS: console in tmux"
