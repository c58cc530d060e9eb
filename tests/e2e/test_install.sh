#!/usr/bin/env bash
# What `make install` puts in place, installed from the build into a staging directory
# (DESTDIR) under a prefix of its own: the program and the console viewer, which run from there;
# the manual page tollbell(1), which man formats without a warning and which covers the command
# line, every setting and every exit code the README lists, and the files; the demo under share/.
# Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

fail() {
  echo "FAIL: $*"
  exit 1
}
command -v man >/dev/null || fail "man is not installed (man-db)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/opt/tollbell-test
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
root="$stage$prefix"

[ -x "$root/bin/tollbell" ] || fail "no bin/tollbell"
[ -x "$root/bin/tollbell-attach" ] || fail "no bin/tollbell-attach"
[ -f "$root/share/tollbell/demo/tollbell.cfg" ] || fail "no demo configuration under share/"
[ -f "$root/share/tollbell/demo/sysop.bul" ] || fail "no demo bulletin under share/"
[ -d "$root/share/tollbell/demo/bbs/nwork" ] || fail "no demo callers-log directory"
ls "$root/share/tollbell/demo/tribbs/display" | grep -qi '\.bbs$' &&
  fail "messages left in the source demo were installed"
[ -z "$(find "$stage" -path "$root" -prune -o -type f -print)" ] ||
  fail "files outside the prefix: $(find "$stage" -path "$root" -prune -o -type f -print)"
echo "ok: the program, the viewer and the demo are installed under the prefix"

# The installed program runs: without a configuration file it says so.
out=$(cd "$work" && TOLLBELL_CONSOLE=none "$root/bin/tollbell" 2>&1 </dev/null)
rc=$?
[ "$rc" = 0 ] || fail "the installed program ended with $rc"
grep -qF "Config file name not specified" <<<"$out" ||
  fail "the installed program did not ask for its configuration: $out"
echo "ok: the installed program runs"

page="$root/share/man/man1/tollbell.1"
[ -f "$page" ] || fail "no share/man/man1/tollbell.1"
MANWIDTH=200 man --warnings -l "$page" >"$work/page" 2>"$work/warnings" </dev/null ||
  fail "man -l failed: $(cat "$work/warnings")"
[ -s "$work/warnings" ] && fail "man -l warns: $(cat "$work/warnings")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "CONFIGURATION FILE" ENVIRONMENT FILES \
  "EXIT STATUS"; do
  grep -q "^$section" "$work/page" || fail "the manual page has no $section section"
done
grep -qE "tollbell config-file \[/L *\| *irq\]" <(tr -s ' ' <"$work/page") ||
  fail "the synopsis does not show the command line"
# Every setting of the README's settings table, and every exit code of its exit code table.
settings=$(sed -n '/^## Settings of the emulated PC/,/^## /p' "$source/README.md" |
  grep -oE '^\| `[A-Z_0-9]+' | tr -d '|` ')
[ -n "$settings" ] || fail "no settings found in the README"
for s in $settings; do
  grep -q "$s" "$work/page" || fail "the manual page does not describe $s"
done
codes=$(sed -n '/^## Exit codes/,/^## /p' "$source/README.md" | grep -oE '^\| [0-9]+ ' | tr -d '| ')
[ -n "$codes" ] || fail "no exit codes found in the README"
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/page" >"$work/exit-status"
for c in $codes; do
  grep -qE "^ +$c( |\$)" "$work/exit-status" || fail "the manual page does not list exit code $c"
done
for f in priority.txt sysop.bul callers.log UTILITY.GO DOOR32.SYS; do
  grep -q "$f" "$work/page" || fail "the manual page does not name $f"
done
echo "ok: the manual page formats cleanly and covers the command line, $(wc -w <<<"$settings") settings, $(wc -w <<<"$codes") exit codes and the files"
