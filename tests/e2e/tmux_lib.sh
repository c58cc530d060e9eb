# Reading a tmux pane, for the end-to-end tests (sourced). The test sets $server (the tmux
# server's name) and $pane (the target); $fail_context, when set, is shown with a failure.

source "$(dirname "${BASH_SOURCE[0]}")/args_lib.sh"

screen() { tmux -L "$server" capture-pane -p -t "$pane"; }
row_text() { screen | sed -n "${1}p"; }

fail() {
  echo "FAIL${fail_context:+ ($fail_context)}: $*"
  echo "--- screen:"
  screen 2>/dev/null | sed 's/^/| /'
  exit 1
}

# Waits up to ten seconds (times the slowness) until the screen holds the text somewhere.
wait_text() {
  local text=$1 i
  for ((i = 0; i < 200 * TOLLBELL_TEST_SLOWNESS; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to ten seconds (times the slowness) until a row (1-based) reads exactly the text.
wait_row() {
  local row=$1 text=$2 i
  for ((i = 0; i < 200 * TOLLBELL_TEST_SLOWNESS; i++)); do
    [ "$(row_text "$row")" = "$text" ] && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to ten seconds (times the slowness) until a row (1-based) holds the text from a
# column (1-based) on.
wait_at() {
  local column=$1 row=$2 text=$3 i line
  for ((i = 0; i < 200 * TOLLBELL_TEST_SLOWNESS; i++)); do
    line=$(row_text "$row")
    [ "${line:$((column - 1)):${#text}}" = "$text" ] && return 0
    sleep 0.05
  done
  return 1
}

expect_at() {
  local column=$1 row=$2 text=$3 line
  line=$(row_text "$row")
  [ "${line:$((column - 1)):${#text}}" = "$text" ] ||
    fail "($column,$row) reads '${line:$((column - 1)):${#text}}', expected '$text'"
}

# Colour of a cell as "FG BG" PC colour numbers (bright foreground 8-15).
cell_colour() {
  tmux -L "$server" capture-pane -p -e -t "$pane" |
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/cell_colour.py" "$1" "$2"
}

expect_colour() {
  local column=$1 row=$2 want=$3 got
  got=$(cell_colour "$column" "$row") || fail "no colour found for cell ($column,$row)"
  [ "$got" = "$want" ] || fail "cell ($column,$row) has colour '$got', expected '$want'"
}

# The demo door, started as `make run` starts it, on a copy of demo/ in $work/demo, in a new
# tmux session $pane of 80x25. Arguments: extra NAME=VALUE settings for its environment. The
# door's exit code lands in $work/rc. Needs $source, $program and $work.
start_demo_door() {
  cp -r "$source/demo" "$work/demo"
  rm -f "$work/demo/bbs/nwork/callers.log" "$work/demo/tribbs/display/"*.bbs
  local settings="" s
  for s in "$@"; do settings+=" '$s'"; done
  tmux -L "$server" -f /dev/null new-session -d -s "$pane" -x 80 -y 25 -c "$work" \
    "env TERM=tmux-256color TOLLBELL_CONSOLE=tty $settings DEMO_DIR='$work/demo' \
     DEMO_PROGRAM='$program' bash '$source/scripts/run-demo.sh'; echo \$? >'$work/rc'; sleep 60" ||
    fail "tmux did not start"
}

# Waits up to ten seconds (times the slowness) for the door to end, then checks its exit code.
expect_exit_code() {
  local want=$1 i
  for ((i = 0; i < 200 * TOLLBELL_TEST_SLOWNESS; i++)); do
    [ -s "$work/rc" ] && break
    sleep 0.05
  done
  [ -s "$work/rc" ] || fail "the door did not end"
  [ "$(cat "$work/rc")" = "$want" ] || fail "exit code $(cat "$work/rc"), expected $want"
}

# The common start of a door test: the built program and tmux are there, a tmux server of the
# test's own (named after $1) and a work directory, both removed when the test ends. Needs
# $program; sets $server, $pane and $work.
prepare_door_test() {
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
  command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
  server="tollbell-$1-$$"
  pane=door
  work=$(mktemp -d)
  trap 'tmux -L "$server" kill-server 2>/dev/null; rm -rf "$work"' EXIT
}
