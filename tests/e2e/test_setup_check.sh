#!/usr/bin/env bash
# tollbell --check: on the demo's site it prints what a start would use and ends with 0; a
# broken configuration, a missing drop file, a bad setting or a local logon without a console
# end with the start's line and code; and nothing is written, made or connected: strace sees no
# file opened for writing and no socket, and the site's files keep their times. Arguments: the
# build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

fail() {
  echo "FAIL: $*"
  exit 1
}
command -v strace >/dev/null || fail "strace is not installed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
site="$work/site"
cp -r "$source/demo" "$site"
cp "$source/examples/door32.cfg" "$source/examples/doorsys.cfg" "$site/"
mkdir -p "$work/node3" "$work/empty"
cp "$source/examples/guest/DOOR32.SYS" "$work/node3/"
printf 'NOSUCHBBS\r\nD:\\\r\n' >"$site/broken.cfg"
printf 'DOOR32\r\nD:\\\r\nThe Toll Booth BBS\r\nJane Sysop\r\nfast\r\n' >"$site/badspeed.cfg"
touch -d '2001-01-01 00:00' "$site" "$work/node3"
find "$site" "$work/node3" -exec touch -d '2001-01-01 00:00' {} +
snapshot() { find "$site" "$work/node3" -printf '%p %s %T@\n' | sort; }
before=$(snapshot)

# What a start would read, and what the check says: config, drive D:, TOLLBELL_COM1,
# TOLLBELL_CONSOLE (empty: a socket directory), the arguments after the configuration, exit code, lines the output must hold.
while IFS='|' read -r config drive line console args code said; do
  out=$(cd "$site" && env -i PATH="$PATH" TOLLBELL_DRIVE_D="$drive" TOLLBELL_COM1="$line" \
        TOLLBELL_CONSOLE="${console:-socket-dir:$work/run}" TOLLBELL_LOG="file:$work/door.log" \
        strace -f -o "$work/trace" -e trace=open,openat,creat,mkdir,unlink,unlinkat,rename,socket \
        "$program" --check "$config" $args 2>"$work/err" </dev/null)
  rc=$?
  # Standard error apart: with the caller on standard output, nothing for the sysop goes there.
  out+=$(cat "$work/err")
  what="--check $config $args (D: $drive, COM1 '$line')"
  [ "$rc" = "$code" ] || fail "$what: exit code $rc, not $code: $out"
  IFS=';' read -ra wanted <<<"$said"
  for want in "${wanted[@]}"; do
    grep -qF -- "$want" <<<"$out" || fail "$what: no '$want' in: $out"
  done
  writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|creat\(|mkdir|unlink|rename|socket\(' \
           "$work/trace" | grep -v -e ENOENT -e "/proc/self/fd/[0-2]\"")
  [ -z "$writes" ] || fail "$what: wrote or connected: $writes"
done <<CASES
door32.cfg|$work/node3|stdio|||0|drive C: $site;drive D: $work/node3;COM1: raw bytes on standard input and output;console: a socket a caller in $work/run (made at the start);log: appended to $work/door.log;drop file: DOOR32 D:\\DOOR32.SYS;node: 1;caller: Guest Caller, level 10, ANSI;time left: 30 minutes;serial port: COM1 at 38400 bit/s
door32.cfg|$work/node3|telnet:127.0.0.1:2||7|0|COM1: waits for one telnet caller on 127.0.0.1:2;serial port: COM1 at 38400 bit/s, IRQ 7
door32.cfg|$work/node3|||/l|0|bbs: The Toll Booth BBS, sysop Jane Sysop;caller: a local logon;time left: 60 minutes
door32.cfg|$work/node3||none|/L|1|local logon needs a console
broken.cfg|$work/node3|stdio|||78|invalid BBS type 'NOSUCHBBS'
badspeed.cfg|$work/node3|stdio|||78|Error in configuration file 'badspeed.cfg'
nosuch.cfg|$work/node3|stdio|||78|Unable to open file 'nosuch.cfg'
doorsys.cfg|$work/empty|stdio|||78|D:\\DOOR.SYS not found
door32.cfg|$work/node3|stdio||16|78|Invalid Nonstandard IRQ
door32.cfg|$work/node3|device:$work/nosuch|||1|TOLLBELL_COM1=device:$work/nosuch: cannot open
door32.cfg|$work/nosuch|stdio|||1|TOLLBELL_DRIVE_D=$work/nosuch: no such directory
CASES
[ "$before" = "$(snapshot)" ] || fail "the check changed the site: $(diff <(echo "$before") <(snapshot))"
[ -e "$work/run" ] && fail "the check made the console's directory"
[ -e "$work/door.log" ] && fail "the check wrote the log"
echo "ok: tollbell --check prints the start's drives, lines, console, log and caller, ends with the start's code, and writes nothing"
