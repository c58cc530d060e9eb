#!/usr/bin/env bash
# The sysop's page command (TOLLBELL_ON_PAGE), for real: it runs once per page, not per cycle,
# with the caller's details in its environment, and is reaped; a caller's name full of shell
# metacharacters reaches it as text and runs nothing; a command that sleeps a minute and one
# that is missing leave the paging cycles' rhythm (the bells a viewer hears) as it is without
# any command.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test onpage
export WORK="$work"
sleeper=
extra_cleanup='[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null'

menu_row="P)age Sysop"
socket="$work/nodes/node1"

# One run of the door: the caller pages, a peer of the console records the bells for a few
# seconds, the caller stops the page with a key and quits. $1 is the name of the bell file;
# further arguments are settings for the door. Sets $tollbell (the door's own pid).
paged_session() {
  local bells=$1
  shift
  start_socket_door "$socket" "$@"
  start_caller
  pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "no menu ($bells)"
  tollbell=$(ps --ppid "$door" -o pid= | tr -d ' ')
  "$python" "$peer" bells "$socket" 6 >"$work/$bells" &
  local recorder=$!
  sleep 0.3
  tmux -L "$server" send-keys -t caller P
  wait "$recorder"
  # Any key stops the page and is left for the menu: B shows the bulletin, then the menu again.
  tmux -L "$server" send-keys -t caller B
  pane=caller wait_text "Press A Key To Continue" || pane=caller fail "no bulletin after the page ($bells)"
}

end_session() {
  tmux -L "$server" send-keys -t caller x
  pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "no menu to quit from"
  tmux -L "$server" send-keys -t caller q
  wait_for_door 15 || fail "the door did not end"
  [ "$door_rc" = 0 ] || fail "the door exited with $door_rc"
  tmux -L "$server" kill-server 2>/dev/null
}

# The mean time between bells (a page rings twice a cycle), in milliseconds, and how many there were.
bell_rhythm() {
  "$python" -c 'import sys
t = [float(l) for l in open(sys.argv[1]) if l.strip()]
gaps = [b - a for a, b in zip(t, t[1:])]
print(len(t), round(1000 * sum(gaps) / len(gaps)) if gaps else 0)' "$work/$1"
}

# The details, once per page: two pages, two lines; and no zombie left behind.
record='printf "%s|%s|%s|%s\n" "$TOLLBELL_CALLER" "$TOLLBELL_BBS" "$TOLLBELL_NODE" "$TOLLBELL_PRIORITY" >>"$WORK/pages"'
paged_session plain.bells "TOLLBELL_ON_PAGE=$record"
sleep 0.5
[ "$(wc -l <"$work/pages")" = 1 ] || fail "$(wc -l <"$work/pages") runs for one page"
expected="Tess Caller|The Toll Booth BBS|$socket|0"
[ "$(cat "$work/pages")" = "$expected" ] || fail "the command saw: $(cat "$work/pages")"
ps --ppid "$tollbell" -o stat= | grep -q Z && fail "the command was not reaped"
tmux -L "$server" send-keys -t caller x
pane=caller wait_at 11 16 "$menu_row" || pane=caller fail "no menu for a second page"
tmux -L "$server" send-keys -t caller P
pane=caller wait_text "Press Any Key To Abort Page" || pane=caller fail "no second page"
sleep 2
tmux -L "$server" send-keys -t caller B
pane=caller wait_text "Press A Key To Continue" || pane=caller fail "no bulletin after the second page"
[ "$(wc -l <"$work/pages")" = 2 ] || fail "$(wc -l <"$work/pages") runs for two pages"
end_session
read -r plain_count plain_gap <<<"$(bell_rhythm plain.bells)"
[ "$plain_count" -ge 6 ] || fail "only $plain_count bells in six seconds of paging"
echo "ok: once per page with the caller's details ($plain_count bells, ${plain_gap} ms apart)"

# A name that would run commands if it were ever part of a command line.
rm -rf "$work/demo"
name='Tess $(touch pwned1) `touch pwned2`; touch pwned3'
prepare_remote_demo "$name"
: >"$work/pages"
paged_session name.bells 'TOLLBELL_ON_PAGE=printf "%s\n" "$TOLLBELL_CALLER" >>"$WORK/pages"; touch "$WORK/ran"'
end_session
[ -f "$work/ran" ] || fail "the command did not run for the odd name"
[ "$(cat "$work/pages")" = "$name" ] || fail "the command saw the name as: $(cat "$work/pages")"
found=$(find "$work" -name 'pwned*')
[ -z "$found" ] || fail "the caller's name ran commands: $found"
echo "ok: a name with shell metacharacters runs nothing"

# A command that sleeps a minute, and one that is not there: the page goes on at its pace.
rm -rf "$work/demo"
prepare_remote_demo "Tess Caller"
paged_session sleep.bells 'TOLLBELL_ON_PAGE=echo $$ >"$WORK/sleeper"; exec sleep 60'
sleeper=$(cat "$work/sleeper")
kill -0 "$sleeper" 2>/dev/null || fail "the sleeping command is not running"
end_session
paged_session missing.bells "TOLLBELL_ON_PAGE=$work/no-such-command --now"
end_session
grep -q "no-such-command" "$work/stderr" || fail "the missing command's complaint is not on stderr"
for run in sleep missing; do
  read -r count gap <<<"$(bell_rhythm $run.bells)"
  [ "$count" -ge 6 ] || fail "$run: only $count bells in six seconds of paging"
  [ $((gap * 100)) -le $((plain_gap * 110)) ] && [ $((gap * 100)) -ge $((plain_gap * 90)) ] ||
    fail "$run: bells ${gap} ms apart, ${plain_gap} ms without a command"
  echo "ok: $run command: $count bells ${gap} ms apart"
done
echo "PASS: the page command"
