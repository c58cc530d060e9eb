#!/usr/bin/env bash
# Who and what the console socket lets in: a stale socket left by a dead door is replaced, a
# live door's socket is not taken over; a viewer of another user (nobody, through setpriv) is
# kept out by the socket's mode and, when the mode has been loosened, by its credentials; a peer
# that sends garbage is dropped and a viewer of an unknown protocol version is told and refused,
# while the door goes on answering; a door ended by a signal removes its socket.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/tmux_lib.sh"
door_test_args "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$source/tests/e2e/attach_lib.sh"
prepare_door_test refusals
fail_context=refusals; trap_stderr() { sed "s/^/  door stderr: /" "$work/stderr"; }

# A socket no door answers on, as a door killed with SIGKILL leaves it.
mkdir -m 700 "$work/nodes"
socket="$work/nodes/node1"
"$python" -c 'import socket, sys
socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$socket"
[ -S "$socket" ] || fail "no stale socket made"
start_socket_door "$socket"
status=$("$python" "$peer" status "$socket") || fail "the door does not answer on the replaced socket"
[ "$status" = "starting " ] || fail "status '$status' before the caller is in"
echo "ok: a stale socket is replaced"

# A second door on the same path is refused and the first one keeps its socket.
if (cd "$work/demo" && TOLLBELL_CONSOLE="socket:$socket" TOLLBELL_COM2="telnet:127.0.0.1:1" \
    timeout 10 "$program" tollbell.cfg 2>"$work/second.err"); then
  fail "a second door took a live door's socket"
fi
grep -qF "another door serves its console there" "$work/second.err" ||
  fail "the second door said: $(cat "$work/second.err")"
"$python" "$peer" status "$socket" >/dev/null || fail "the first door lost its socket"
echo "ok: a live door's socket is not taken over"

start_caller
pane=caller
wait_text "P)age Sysop" || fail "the caller sees no menu"

# Another user: the mode keeps nobody out; with the mode loosened, the credentials do.
if [ "$(id -u)" = 0 ]; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  # nobody may not be able to reach into the checkout or the build (a clone in a private
  # directory): what it runs are copies in a directory of their own.
  for_nobody=$(mktemp -d)
  extra_cleanup='rm -rf "$for_nobody"'
  chmod 755 "$for_nobody"
  cp "$peer" "$attach" "$for_nobody/"
  peer_of_nobody="$for_nobody/$(basename "$peer")"
  attach_of_nobody="$for_nobody/$(basename "$attach")"
  out=$(as_nobody "$python" "$peer_of_nobody" refused "$socket") || fail "nobody was let in: $out"
  [ "$out" = "permission denied" ] || fail "nobody got past the mode: $out"
  chmod 755 "$work" "$work/nodes"
  chmod 666 "$socket"
  out=$(as_nobody "$python" "$peer_of_nobody" refused "$socket") || fail "nobody was let in: $out"
  case $out in
    "refused: this console belongs to user root (0); only that user or root may attach") ;;
    *) fail "nobody was not refused by credentials: $out" ;;
  esac
  tmux -L "$server" new-session -d -s intruder -x 80 -y 25 \
    "setpriv --reuid=nobody --regid=nogroup --clear-groups env TERM=tmux-256color '$attach_of_nobody' \
     '$socket'; echo \"exit \$?\"; sleep 60"
  pane=intruder
  wait_text "tollbell-attach: refused: this console belongs to user root (0);" ||
    fail "tollbell-attach as nobody was not told it is refused"
  wait_text "exit 1" || fail "tollbell-attach as nobody did not fail"
  chmod 700 "$work" "$work/nodes"
  chmod 600 "$socket"
  echo "ok: another user is refused"
else
  echo "skip: another user's viewer (needs root to run one as nobody)"
fi

# Garbage and an unknown version: the peer goes, the door stays.
"$python" "$peer" garbage "$socket" || fail "a garbage peer was not dropped"
kill -0 "$door" 2>/dev/null || { trap_stderr; fail "the door ended on garbage"; }
out=$("$python" "$peer" version "$socket" 9) || fail "a viewer of version 9 was not refused"
[ "$out" = "the door speaks console protocol versions 1 to 2, the viewer version 9" ] ||
  fail "the refusal read: $out"
status=$("$python" "$peer" status "$socket") || fail "the door stopped answering"
[ "$status" = "menu Tess Caller" ] || fail "status '$status'"
start_viewer viewer "$socket"
pane=viewer wait_text "P)age Sysop" || pane=viewer fail "a good viewer sees nothing after the bad ones"
kill -0 "$door" 2>/dev/null || fail "the door ended"
echo "ok: garbage and an unknown version are refused, the door goes on"

# A door ended by a signal takes its socket with it.
kill -TERM "$door"
wait_for_door 10 || fail "the door did not end on SIGTERM"
[ -e "$socket" ] && fail "the socket outlived the door"
echo "PASS: refusals"
