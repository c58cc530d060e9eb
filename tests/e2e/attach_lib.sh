# A headless door with its console on a socket and a telnet caller on loopback, for the
# end-to-end tests of the socket console (sourced after tmux_lib.sh and prepare_door_test).
# Needs $source, $program, $attach, $python, $server and $work.

source "$(dirname "${BASH_SOURCE[0]}")/remote_caller_lib.sh"

# A peer of the console socket that asks or sends one thing: console_peer.py.
peer="$source/tests/e2e/console_peer.py"

# What a test started, stopped when it ends; $extra_cleanup is run as well when set.
attach_cleanup() {
  [ -n "${door:-}" ] && kill "$door" 2>/dev/null
  eval "${extra_cleanup:-}"
  tmux -L "$server" kill-server 2>/dev/null
  rm -rf "$work"
}

# Starts the door in the background with TOLLBELL_CONSOLE=socket:$1 and the caller's line
# waiting on a free port ($port); further arguments are NAME=VALUE settings. The door runs in
# the demo at $door_demo ($work/demo unless set); its caller is Tess Caller unless the demo was
# prepared already. Sets $door (its pid); stderr goes to $work/stderr. Waits until the door
# says it waits for its caller.
start_socket_door() {
  local socket=$1 i demo=${door_demo:-$work/demo}
  shift
  [ -f "$demo/bbs/DOOR.SYS" ] || prepare_remote_demo "Tess Caller"
  port=$(free_port)
  : >"$work/stderr"
  (cd "$demo" &&
    exec env TOLLBELL_CONSOLE="socket:$socket" TOLLBELL_COM2="telnet:127.0.0.1:$port" \
      TOLLBELL_DRIVE_C="$demo" "$@" timeout 100 "$program" tollbell.cfg 2>>"$work/stderr") &
  door=$!
  trap attach_cleanup EXIT
  for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do
    grep -q "waiting for a telnet caller" "$work/stderr" && return 0
    kill -0 "$door" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the door did not wait for its caller"
  sed 's/^/  door stderr: /' "$work/stderr"
  exit 1
}

# The caller: a plain telnet client in the tmux session $1 ("caller" unless given), on $port.
start_caller() {
  local name=${1:-caller}
  if tmux -L "$server" has-session 2>/dev/null; then
    tmux -L "$server" new-session -d -s "$name" -x 80 -y 25 \
      "'$python' '$source/tests/e2e/mini_telnet.py' $port; sleep 60" || fail "tmux did not start"
  else
    tmux -L "$server" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
      "'$python' '$source/tests/e2e/mini_telnet.py' $port; sleep 60" || fail "tmux did not start"
  fi
}

# tollbell-attach on $2 in a new tmux session $1 (80x25, or $3 rows); its raw output is kept in
# $work/$1.raw, where the bells can be counted, and its exit code lands in $work/$1.rc.
start_viewer() {
  local name=$1 path=$2 rows=${3:-25}
  local command="env TERM=tmux-256color '$attach' '$path'; echo \$? >'$work/$name.rc'; sleep 60"
  if tmux -L "$server" has-session 2>/dev/null; then
    tmux -L "$server" new-session -d -s "$name" -x 80 -y "$rows" "$command" ||
      fail "tmux did not start"
  else
    tmux -L "$server" -f /dev/null new-session -d -s "$name" -x 80 -y "$rows" "$command" ||
      fail "tmux did not start"
  fi
  tmux -L "$server" pipe-pane -t "$name" "cat >>'$work/$name.raw'"
}

bell_count() {
  tr -cd '\a' <"$work/$1.raw" 2>/dev/null | wc -c
}

# Waits up to $1 seconds (times the slowness) for the door to end; sets $door_rc.
wait_for_door() {
  local i
  for ((i = 0; i < $1 * 20 * TOLLBELL_TEST_SLOWNESS; i++)); do
    kill -0 "$door" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$door" 2>/dev/null && return 1
  wait "$door"
  door_rc=$?
  return 0
}
