#!/usr/bin/env bash
# The console socket against another local user (nobody), with the door and the sysop as root:
# the door refuses a socket directory that is another user's, that others can write to or that
# is a symbolic link, each with a line naming the directory and the fault; a socket path raced
# with symbolic links never makes the door change the mode of a file elsewhere, nor of the
# directory's stand-in; a re-pointed directory never makes a signalled door remove a file
# elsewhere; tollbell-attach sends nothing to and shows nothing of a socket in such a directory
# or served by another user, and says which rule failed. As any user: what a door sends (a
# refusal, an "ended" reason, a caller's name) and socket file names reach the sysop's terminal
# with their control characters made visible.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test hostile
fake="$source/tests/e2e/fake_console_door.py"
racer="$build/tests/socket_racer"
[ -x "$racer" ] || { echo "FAIL: $racer is not built"; exit 1; }
esc=$(printf '\033')

# A door that makes its console socket at $1 and ends at once (its line set-up fails after the
# socket is there). Its stderr is in $work/quick.err; returns its exit code.
quick_door() {
  TOLLBELL_COM2=bogus TOLLBELL_CONSOLE="socket:$1" "$program" x.cfg 2>"$work/quick.err"
}

# tollbell-attach on $1 on a terminal of its own (script); what it wrote, raw, in $work/$2.raw.
attach_raw() {
  TERM=xterm timeout 20 script -qec "'$2' '$1'" /dev/null </dev/null >"$work/$3.raw" 2>&1
}

# What the terminal would be told to do beyond showing text: OSC (title, clipboard), CSI, C1.
escapes_in() {
  LC_ALL=C grep -c $'\033\\]\\|\033\\[\\|\x9b' "$1"
}

# --- Text from a trusted peer, shown (as any user).
mkdir -m 700 "$work/esc"
: >"$work/fake.out"  # no "ready" of the fake before
"$python" "$fake" "$work/esc/node1" "$work/esc.rec" 30 refuse >"$work/fake.out" &
fake_pid=$!
extra_cleanup='kill $fake_pid 2>/dev/null'
wait_in_file "$work/fake.out" ready
attach_raw "$work/esc/node1" "$attach" refuse
[ "$(escapes_in "$work/refuse.raw")" = 0 ] ||
  fail "a refusal's escapes reached the terminal: $(od -c "$work/refuse.raw" | head -5)"
grep -qF 'refused: go away ^[]0;owned^G^[[2J^[]52;c;aGFja2Vk^G\x9B2J' "$work/refuse.raw" ||
  fail "the refusal was not shown with its controls visible: $(cat -v "$work/refuse.raw")"
kill $fake_pid; wait $fake_pid 2>/dev/null
rm -f "$work/esc/node1"
: >"$work/fake.out"  # no "ready" of the fake before
"$python" "$fake" "$work/esc/node1" "$work/esc.rec" 30 end >"$work/fake.out" &
fake_pid=$!
wait_in_file "$work/fake.out" ready
attach_raw "$work/esc/node1" "$attach" end
# The viewer draws the screen (its own CSI sequences): only its last line is the door's text.
last=$(tr -d '\r' <"$work/end.raw" | grep 'tollbell-attach:' | tail -1)
[ "$last" = 'tollbell-attach: bye ^[]0;owned^G^[[2J^[]52;c;aGFja2Vk^G\x9B2J' ] ||
  fail "the ended reason read: $(printf '%s' "$last" | cat -v)"
LC_ALL=C grep -q $'\033\\]' "$work/end.raw" && fail "an OSC sequence reached the terminal"
kill $fake_pid; wait $fake_pid 2>/dev/null
rm -f "$work/esc/node1"
# A node list: a socket named with escapes, and a node whose caller's name holds them.
name="node${esc}]0;owned$(printf '\a')"
: >"$work/fake.out"  # no "ready" of the fake before
"$python" "$fake" "$work/esc/$name" "$work/esc.rec" 30 status >"$work/fake.out" &
fake_pid=$!
wait_in_file "$work/fake.out" ready
"$attach" "$work/esc" </dev/null >"$work/list.raw" 2>&1
[ "$(escapes_in "$work/list.raw")" = 0 ] ||
  fail "the node list let escapes through: $(cat -v "$work/list.raw")"
grep -qF 'node^[]0;owned^G' "$work/list.raw" || fail "the socket's name: $(cat -v "$work/list.raw")"
grep -qF 'Mallory ←]0;owned•←[2J' "$work/list.raw" || fail "the caller: $(cat -v "$work/list.raw")"
grep -qF 'node 7, from from ^[]0;owned' "$work/list.raw" ||
  fail "the caller's address: $(cat -v "$work/list.raw")"
kill $fake_pid; wait $fake_pid 2>/dev/null
echo "ok: a peer's text and socket names are shown with their controls visible"

if [ "$(id -u)" != 0 ]; then
  echo "skip: another user's directories, races and fake doors (needs root to run nobody)"
  echo "PASS: hostile"
  exit 0
fi

# --- Another user. nobody may not be able to reach into the checkout or the build: what it
# runs are copies in a directory of their own, and the directories it attacks are in another.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
nobody_uid=$(id -u nobody)
daemon_uid=$(id -u daemon)
shared=$(mktemp -d)
chmod 755 "$shared"
extra_cleanup='kill $fake_pid 2>/dev/null; kill $racers 2>/dev/null; rm -rf "$shared"'
cp "$fake" "$racer" "$shared/"
fake_of_nobody="$shared/$(basename "$fake")"
racer_of_nobody="$shared/$(basename "$racer")"
theirs() { mkdir "$shared/$1" && chown nobody:nogroup "$shared/$1"; }

# The door refuses an unsafe directory, touches nothing in it and says why.
theirs theirs
mkdir -m 777 "$shared/open" && chmod 777 "$shared/open"
mkdir "$shared/group" && chgrp nogroup "$shared/group" && chmod 775 "$shared/group"
ln -s "$shared/theirs" "$shared/link"
while IFS='|' read -r directory fault; do
  quick_door "$shared/$directory/node1" && fail "the door took $directory"
  expected="tollbell: TOLLBELL_CONSOLE=socket:$shared/$directory/node1: $shared/$directory: $fault"
  [ "$(cat "$work/quick.err")" = "$expected" ] ||
    fail "for $directory the door said: $(cat "$work/quick.err")"
  [ -z "$(ls -A "$shared/$directory/")" ] || fail "the door left something in $directory"
done <<TABLE
theirs|belongs to user nobody ($nobody_uid), not to root; make it this user's (chown root $shared/theirs) or name a directory of its own
open|others can write to it (mode 0777); make it private: chmod 700 $shared/open
group|its group can write to it (mode 0775); make it private: chmod 700 $shared/group
link|is a symbolic link
TABLE
[ "$(stat -c %a "$shared/open")" = 777 ] && [ "$(stat -c %a "$shared/group")" = 775 ] ||
  fail "the door changed a directory's mode"
echo "ok: the door refuses another user's, a writable and a linked directory, saying why"

# Keys to a stranger: a fake door asks for the sysop's password; tollbell-attach refuses it
# before it draws or sends anything, whether it is served in nobody's directory by a third user
# (daemon), in a directory open to all, or in a good directory of root's by nobody.
mkdir -m 700 "$work/good"
start_fake() {  # socket, listening uid or "" (then nobody binds it too)
  rm -f "$work/fake.out"
  if [ -n "$2" ]; then
    "$python" "$fake" "$1" "$work/stolen" 30 prompt "$2" >"$work/fake.out" &
  else
    "${as_nobody[@]}" "$python" "$fake_of_nobody" "$1" "$shared/stolen" 30 prompt >"$work/fake.out" &
  fi
  fake_pid=$!
  wait_in_file "$work/fake.out" ready && return 0
  fail "the fake door did not start"
}
: >"$work/stolen"
: >"$shared/stolen" && chown nobody "$shared/stolen"
while IFS='|' read -r socket listener fault; do
  start_fake "$socket" "$listener"
  tmux -L "$server" new-session -d -s sysop -x 80 -y 25 \
    "env TERM=tmux-256color '$attach' '$socket'; echo \"exit \$?\"; sleep 60"
  pane=sysop
  wait_text "exit 1" || fail "tollbell-attach did not refuse $socket"
  tmux -L "$server" send-keys -t sysop "hunter2" Enter
  expected="tollbell-attach: $socket: not safe to use: $fault"
  refusal=$(tmux -L "$server" capture-pane -p -J -t sysop | head -1)
  [ "$refusal" = "$expected" ] || fail "the refusal read: $refusal"
  screen | grep -q "password" && fail "the fake door's screen was drawn"
  kill $fake_pid; wait $fake_pid 2>/dev/null
  tmux -L "$server" kill-session -t sysop
  stolen=$(cat "$work/stolen" "$shared/stolen")
  [ -z "$stolen" ] || fail "the fake door got: $(printf '%s' "$stolen" | od -c | head -3)"
done <<TABLE
$shared/theirs/node1|$daemon_uid|the peer runs as user daemon ($daemon_uid), not as root or the directory's owner (nobody ($nobody_uid))
$shared/open/node1||the directory $shared/open: others can write to it (mode 0777); make it private: chmod 700 $shared/open
$work/good/node1|$nobody_uid|the peer runs as user nobody ($nobody_uid), not as root
TABLE
"$attach" "$shared/open" </dev/null >"$work/list.out" 2>&1 && fail "the list of an open directory ran"
[ "$(cat "$work/list.out")" = "tollbell-attach: not safe to use: $shared/open: others can write to it (mode 0777); make it private: chmod 700 $shared/open" ] ||
  fail "the list said: $(cat "$work/list.out")"
# A socket nobody serves at the door's path does not keep the door out: it is replaced.
rm -f "$work/good/node1"
start_fake "$work/good/node1" "$nobody_uid"
quick_door "$work/good/node1"
grep -q "TOLLBELL_COM2=bogus: unknown line kind" "$work/quick.err" ||
  fail "nobody's live socket kept the door out: $(cat "$work/quick.err")"
[ -e "$work/good/node1" ] && fail "nobody's socket is still there"
kill $fake_pid; wait $fake_pid 2>/dev/null
echo "ok: a socket served by another user does not keep the door out"
# In a good directory, a node of nobody's that claims to page is not listed as a node.
rm -f "$work/good/node1"
start_fake "$work/good/aaa" "$nobody_uid"
start_socket_door "$work/good/node1"
"$attach" "$work/good" </dev/null >"$work/list.out" 2>&1
grep -q "^  *1  node1  " "$work/list.out" || fail "the real node is not first: $(cat "$work/list.out")"
grep -qF -- "-  aaa                   (not safe to use: the peer runs as user nobody ($nobody_uid)" \
  "$work/list.out" || fail "the fake node: $(cat "$work/list.out")"
grep -q PAGING "$work/list.out" && fail "the fake node was believed: $(cat "$work/list.out")"
kill $fake_pid; wait $fake_pid 2>/dev/null
kill "$door"; wait "$door" 2>/dev/null; door=
[ -s "$work/stolen" ] && fail "the fake node got bytes"
echo "ok: tollbell-attach sends nothing to a stranger's socket and says which rule failed"

# Racers run until the loop that needs them is over, and the loop fails should one end first
# (their own limit is only a backstop for a test that is killed). The loop makes its starts or
# stops at a time budget, whichever comes first, and says how many it made.
racers_alive() {
  local r
  for r in $racers; do kill -0 "$r" 2>/dev/null || return 1; done
}
start_racers() {  # count, then the racer's arguments
  local count=$1 r
  shift
  racers=
  for ((r = 0; r < count; r++)); do
    : >"$work/racer$r.out"  # no "ready" of an earlier racer
    "${as_nobody[@]}" "$racer_of_nobody" "$@" 300 >"$work/racer$r.out" &
    racers="$racers $!"
  done
  for ((r = 0; r < count; r++)); do wait_in_file "$work/racer$r.out" ready || fail "a racer did not start"; done
}
stop_racers() {
  racers_alive || fail "a racer ended before the starts it races did"
  kill $racers; wait $racers 2>/dev/null; racers=
}
race_budget=40  # seconds, well inside the test's time limit

# chmod through a race: while nobody renames symbolic links over the socket as soon as it
# appears (two racers), the door starts again and again; the file they point at keeps its mode.
theirs race2
: >"$work/victim2" && chmod 644 "$work/victim2"
start_racers 2 swap "$shared/race2" node1 "$work/victim2"
tries=1500
end=$((SECONDS + race_budget))
for ((i = 0; i < tries && SECONDS < end; i++)); do quick_door "$shared/race2/node1"; done
tries=$i
stop_racers
[ "$(stat -c %a "$work/victim2")" = 644 ] ||
  fail "the door changed a file outside through a raced socket path (mode $(stat -c %a "$work/victim2"))"
echo "ok: $tries starts raced for the socket's path change no file outside"

# chmod of the parent through a race: the socket's directory keeps turning into a symbolic link
# to a root file while the door makes it; the file keeps its mode.
theirs race3
: >"$work/victim3" && chmod 644 "$work/victim3"
start_racers 1 flip "$shared/race3" sub "$work/victim3"
tries=400
made=0
end=$((SECONDS + race_budget))
for ((i = 0; i < tries && SECONDS < end; i++)); do quick_door "$shared/race3/sub/node1" 2>/dev/null
  grep -q "unknown line kind" "$work/quick.err" && made=$((made + 1)); done
tries=$i
stop_racers
[ "$(stat -c %a "$work/victim3")" = 644 ] ||
  fail "the door changed a file outside through a raced directory (mode $(stat -c %a "$work/victim3"))"
echo "ok: $tries starts raced for the socket's directory change no file outside ($made made it)"

# unlink by path: nobody moves the door's directory aside and puts a link to root's directory
# in its place; SIGTERM to the door removes the door's own socket, not root's file.
theirs race4
mkdir -m 700 "$work/victim4" && : >"$work/victim4/node1"
start_socket_door "$shared/race4/nodes/node1"
"${as_nobody[@]}" sh -c "mv '$shared/race4/nodes' '$shared/race4/moved' && ln -s '$work/victim4' '$shared/race4/nodes'" ||
  fail "nobody could not re-point the directory"
kill -TERM "$door"
wait_for_door 10 || fail "the door did not end on SIGTERM"
door=
[ -e "$work/victim4/node1" ] || fail "the signalled door removed root's file through the link"
[ -e "$shared/race4/moved/node1" ] && fail "the door's own socket was left behind"
echo "ok: a signalled door removes only its own socket"
echo "PASS: hostile"
