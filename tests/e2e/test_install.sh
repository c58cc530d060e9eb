#!/usr/bin/env bash
# What `make install` puts in place, installed from the build into a staging directory
# (DESTDIR) under a prefix of its own: the program, the console viewer and the web console, which
# run from there; the manual pages, which man formats without a warning, tollbell(1) covering the command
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
[ -x "$root/bin/tollbell-web" ] || fail "no bin/tollbell-web"
[ -f "$root/share/tollbell/demo/tollbell.cfg" ] || fail "no demo configuration under share/"
[ -f "$root/share/tollbell/demo/sysop.bul" ] || fail "no demo bulletin under share/"
[ -d "$root/share/tollbell/demo/bbs/nwork" ] || fail "no demo callers-log directory"
ls "$root/share/tollbell/demo/tribbs/display" | grep -qi '\.bbs$' &&
  fail "messages left in the source demo were installed"
[ -z "$(find "$stage" -path "$root" -prune -o -type f -print)" ] ||
  fail "files outside the prefix: $(find "$stage" -path "$root" -prune -o -type f -print)"
for f in tollbell.socket tollbell@.service tollbell-web.service xinetd.tollbell inetd.conf tollbell-door \
  tollbell-stdio-door door32.cfg doorsys.cfg chain.cfg guest.cfg guest/DOOR32.SYS SETUP; do
  [ -f "$root/share/tollbell/examples/$f" ] || fail "no share/tollbell/examples/$f"
done
for f in tollbell-door tollbell-stdio-door; do
  [ -x "$root/share/tollbell/examples/$f" ] || fail "share/tollbell/examples/$f is not executable"
done
# The installed files name the installed paths, never a placeholder or another prefix.
grep -rq "@TOLLBELL_" "$root/share" && fail "a placeholder is left: $(grep -rl "@TOLLBELL_" "$root/share")"
grep -q "^ExecStart=$prefix/bin/tollbell " "$root/share/tollbell/examples/tollbell@.service" ||
  fail "the unit does not run $prefix/bin/tollbell"
grep -q "$prefix/share/tollbell/examples" "$root/share/tollbell/examples/SETUP" ||
  fail "SETUP does not name the installed examples"
# The machine's settings file under the prefix's etc/, read by the scripts and the unit.
settings="$root/etc/default/tollbell"
[ -f "$settings" ] || fail "no etc/default/tollbell"
[ -f "$root/share/tollbell/settings.sh" ] || fail "no share/tollbell/settings.sh"
for name in TOLLBELL_HOME TOLLBELL_USER TOLLBELL_NODE_DIR TOLLBELL_CONSOLE TOLLBELL_LOG; do
  grep -q "^$name=" "$settings" || fail "the settings file does not set $name"
done
grep -q "^EnvironmentFile=-$prefix/etc/default/tollbell\$" \
  "$root/share/tollbell/examples/tollbell@.service" || fail "the unit does not read the settings"
for f in tollbell-door tollbell-stdio-door SETUP; do
  grep -q "/srv/tollbell\|/run/tollbell\|cd /" "$root/share/tollbell/examples/$f" &&
    fail "examples/$f names a site directory itself"
done
for f in door32.cfg doorsys.cfg guest.cfg guest/DOOR32.SYS; do
  cmp -s "$source/examples/$f" "$root/etc/tollbell/$f" || fail "no etc/tollbell/$f"
done
# The README's socket unit is the installed one.
readme_socket=$(sed -n '/^systemd socket activation: the package installs/,/^and `tollbell@.service`/p' \
  "$source/README.md" | sed -n 's/^    //p' | grep -v '^$')
installed_socket=$(grep -v -e '^#' -e '^$' "$root/share/tollbell/examples/tollbell.socket")
[ -n "$readme_socket" ] && [ "$readme_socket" = "$installed_socket" ] ||
  fail "the README's tollbell.socket is not the installed one: $readme_socket"
# An install over one whose settings the sysop edited keeps them.
echo "TOLLBELL_HOME=/home/bbs/door" >>"$settings"
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "a second cmake --install failed: $(cat "$work/install.log")"
grep -q "^TOLLBELL_HOME=/home/bbs/door$" "$settings" || fail "a second install replaced the settings"
echo "ok: the program, the viewer, the web console, the demo, the examples and the settings are installed under the prefix"

# The installed program runs: without a configuration file it says so.
out=$(cd "$work" && TOLLBELL_CONSOLE=none "$root/bin/tollbell" 2>&1 </dev/null)
rc=$?
[ "$rc" = 78 ] || fail "the installed program ended with $rc, not the set-up failure code 78"
grep -qF "Config file name not specified" <<<"$out" ||
  fail "the installed program did not ask for its configuration: $out"
echo "ok: the installed program runs"

# The web console's manual page formats cleanly too, and the installed server says how to use it.
web_page="$root/share/man/man1/tollbell-web.1"
[ -f "$web_page" ] || fail "no share/man/man1/tollbell-web.1"
MANWIDTH=100 man --warnings -l "$web_page" >"$work/web-page" 2>"$work/web-warnings" </dev/null ||
  fail "man -l tollbell-web.1 failed: $(cat "$work/web-warnings")"
[ -s "$work/web-warnings" ] && fail "man -l tollbell-web.1 warns: $(cat "$work/web-warnings")"
for word in --web-password --trust-proxy 127.0.0.1:8023 "EXIT STATUS"; do
  grep -qF -- "$word" "$work/web-page" || fail "tollbell-web(1) does not name $word"
done
"$root/bin/tollbell-web" --help | grep -qF -- "--web-password FILE" ||
  fail "the installed tollbell-web gives no usage"
echo "ok: tollbell-web and its manual page are installed"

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
for f in priority.txt sysop.bul callers.log UTILITY.GO DOOR32.SYS "$prefix/share/tollbell/demo" \
  "$prefix/share/tollbell/examples"; do
  grep -q "$f" "$work/page" || fail "the manual page does not name $f"
done
grep -q "^SYSOP KEYS" "$work/page" || fail "the manual page has no SYSOP KEYS section"
for key in F6 F7 F9 F10 Home Alt-D; do
  sed -n '/^SYSOP KEYS/,/^[A-Z]/p' "$work/page" | grep -q "^ *$key" ||
    fail "the sysop keys do not list $key"
done
grep -q "■" "$work/page" || fail "the manual page does not show ■"
attach_page="$root/share/man/man1/tollbell-attach.1"
MANWIDTH=200 man --warnings -l "$attach_page" >/dev/null 2>"$work/warnings" </dev/null ||
  fail "man -l tollbell-attach.1 failed"
[ -s "$work/warnings" ] && fail "man -l tollbell-attach.1 warns: $(cat "$work/warnings")"
echo "ok: the manual page formats cleanly and covers the command line, $(wc -w <<<"$settings") settings, $(wc -w <<<"$codes") exit codes, the sysop's keys and the files"

# make uninstall takes away what make install put there, and nothing else.
touch "$stage/keep-me"
make -s -C "$source" uninstall PREFIX="$prefix" DESTDIR="$stage" >"$work/uninstall.log" 2>&1 ||
  fail "make uninstall failed: $(cat "$work/uninstall.log")"
# The sysop's settings and configurations may stay, as a package's configuration does.
left=$(find "$stage" -type f ! -name keep-me ! -path "$root/etc/default/tollbell" \
  ! -path "$root/etc/tollbell/*")
[ -z "$left" ] || fail "make uninstall left: $left"
[ -f "$stage/keep-me" ] || fail "make uninstall removed a file it did not install"
echo "ok: make uninstall removes what was installed"
