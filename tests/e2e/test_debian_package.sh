#!/usr/bin/env bash
# The Debian package on this machine: make deb builds it (from this build, as it is); lintian
# finds no error in it; dpkg -i makes the user tollbell, /run/tollbell and the door's directory,
# installs the programs, the units, the settings and the configurations, and enables and
# starts nothing; a caller visits through the installed tollbell.socket and tollbell@.service,
# run by systemd-socket-activate as the unit says; tollbell --check is 0 on the installed
# configuration and 78 on a broken one; a package of a higher version installs over it and keeps
# an edited /etc/default/tollbell; dpkg -r keeps the configuration files, dpkg -P takes them and
# the door's directory. The machine is left as it was found: the package purged and the user
# removed, whatever happens. Root only (exit code 77, a skip, otherwise), and only on a machine
# without a tollbell of its own. Arguments: the build directory, the source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in dpkg-buildpackage dh lintian fakeroot systemd-sysusers systemd-tmpfiles \
  systemd-socket-activate setpriv; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (make test installs it)"
done
dpkg -s tollbell >/dev/null 2>&1 && skip "a tollbell package is installed here already"
getent passwd tollbell >/dev/null && skip "this machine has a user tollbell of its own"
getent group tollbell >/dev/null && skip "this machine has a group tollbell of its own"
for path in /etc/tollbell /etc/default/tollbell /var/lib/tollbell /run/tollbell; do
  [ -e "$path" ] && skip "$path is there already"
done

# What of the machine's own folders names tollbell, now and at the end.
traces() {
  find /etc /var/lib /var/log /run /usr/lib /lib/systemd /usr/bin /usr/share/man /usr/share/doc \
    -xdev -name '*tollbell*' 2>/dev/null | sort
}
before=$(traces)
work=$(mktemp -d)
chmod 0755 "$work"
activator=""
cleanup() {
  [ -n "$activator" ] && kill "$activator" 2>/dev/null && wait "$activator" 2>/dev/null
  dpkg -s tollbell >/dev/null 2>&1 && dpkg -P tollbell >/dev/null 2>&1
  getent passwd tollbell >/dev/null && userdel tollbell
  getent group tollbell >/dev/null && groupdel tollbell
  rm -rf /run/tollbell /var/lib/tollbell "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
jobs=3

# make deb, from a build of the three programs as the package's own build makes them (with the
# shared libraries; the door of a plain make is static); the second package one version up.
cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLBELL_STATIC=OFF \
  >"$work/cmake.log" 2>&1 || fail "cmake: $(tail -20 "$work/cmake.log")"
cmake --build "$work/build" -j"$(nproc)" --target tollbell tollbell-attach tollbell-web \
  >"$work/cmake.log" 2>&1 || fail "the package's build: $(tail -20 "$work/cmake.log")"
build=$work/build
TOLLBELL_PREBUILT="$build" TOLLBELL_DEB_OUT="$work" make -s -C "$source" deb JOBS=$jobs \
  >"$work/deb.log" 2>&1 || fail "make deb: $(tail -20 "$work/deb.log")"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
deb="$work/tollbell_${version}_${arch}.deb"
[ -f "$deb" ] || fail "make deb made no $(basename "$deb"): $(cat "$work/deb.log")"
TOLLBELL_PREBUILT="$build" TOLLBELL_DEB_OUT="$work" TOLLBELL_DEB_VERSION="$version+1" \
  make -s -C "$source" deb JOBS=$jobs >"$work/deb2.log" 2>&1 ||
  fail "make deb, one version up: $(tail -20 "$work/deb2.log")"
deb2="$work/tollbell_${version}+1_${arch}.deb"
[ -f "$deb2" ] || fail "no $(basename "$deb2")"
echo "ok: make deb built $(basename "$deb") and $(basename "$deb2")"

# lintian (not as root, which it warns of): no error; the rest is listed.
chmod 0644 "$deb"
runuser -u nobody -- env HOME="$work" lintian "$deb" >"$work/lintian" 2>&1
grep '^E:' "$work/lintian" && fail "lintian finds errors: $(cat "$work/lintian")"
echo "ok: lintian finds no error ($(grep -c '^W:' "$work/lintian") warnings)"
grep '^W:' "$work/lintian"

# dpkg -i: the user, its directories and the files; nothing enabled or started.
dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 </dev/null || fail "dpkg -i: $(cat "$work/dpkg-i.log")"
getent passwd tollbell | grep -q ':/var/lib/tollbell:/usr/sbin/nologin$' ||
  fail "no system user tollbell: $(getent passwd tollbell)"
[ "$(stat -c '%a %U %G' /run/tollbell 2>&1)" = "700 tollbell tollbell" ] ||
  fail "/run/tollbell: $(stat -c '%a %U %G' /run/tollbell 2>&1)"
[ "$(stat -c '%U' /var/lib/tollbell/sysop.bul 2>&1)" = tollbell ] ||
  fail "the door's directory has no demo of the user's: $(ls -l /var/lib/tollbell 2>&1)"
for f in /usr/bin/tollbell /usr/bin/tollbell-attach /usr/bin/tollbell-web \
  /usr/share/man/man1/tollbell.1.gz /lib/systemd/system/tollbell.socket \
  /lib/systemd/system/tollbell@.service /lib/systemd/system/tollbell-web.service \
  /usr/lib/sysusers.d/tollbell.conf /usr/lib/tmpfiles.d/tollbell.conf /etc/logrotate.d/tollbell \
  /etc/default/tollbell /etc/tollbell/guest.cfg /etc/tollbell/guest/DOOR32.SYS \
  /usr/share/tollbell/examples/SETUP; do
  [ -f "$f" ] || fail "dpkg -i installed no $f"
done
grep -qx "ListenStream=127.0.0.1:2323" /lib/systemd/system/tollbell.socket ||
  fail "the installed socket unit does not listen on the loopback address only"
# The README shows the installed service's settings.
sed -n '/^and `tollbell@.service`, which runs/,/^(and a few protections/p' "$source/README.md" |
  sed -n 's/^    //p' | grep . >"$work/readme-unit"
[ -s "$work/readme-unit" ] || fail "no tollbell@.service in the README"
while read -r line; do
  grep -qxF -- "$line" /lib/systemd/system/tollbell@.service ||
    fail "the README's tollbell@.service says $line, the installed one does not"
done <"$work/readme-unit"
enabled=$(find /etc/systemd/system -name '*tollbell*' 2>/dev/null)
[ -z "$enabled" ] || fail "dpkg -i enabled: $enabled"
# Other doors may run on this machine, never one of the package's user or installed program.
started=$(pgrep -a -u tollbell; pgrep -a -f '^/usr/bin/tollbell')
[ -z "$started" ] || fail "dpkg -i started: $started"
echo "ok: dpkg -i made the user, /run/tollbell and /var/lib/tollbell and enabled nothing"

# The settings the sysop edits: here the log, into a file of the test's.
install -d -o tollbell -g tollbell "$work/log"
sed -i "s|^TOLLBELL_LOG=.*|TOLLBELL_LOG=file:$work/log/visit.log|" /etc/default/tollbell

# A caller through the installed units: the socket's address (on a free port), the service's
# user, directory, environment, settings file and command line.
unit=/lib/systemd/system/tollbell@.service
setting() { sed -n "s/^$1=//p" "$2"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# systemd gives a service its user's home as HOME (the door's private folder is below it).
env=(-E "HOME=$(getent passwd "$(setting User "$unit")" | cut -d: -f6)")
while read -r value; do env+=(-E "$value"); done < <(setting Environment "$unit")
settings=$(setting EnvironmentFile "$unit")
while read -r value; do env+=(-E "$value"); done < <(grep -E '^TOLLBELL_[A-Z_0-9]+=' "${settings#-}")
read -ra command <<<"$(setting ExecStart "$unit" | sed 's/\\\\/\\/g')"
user=$(setting User "$unit")
systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" "${env[@]}" -- \
  setpriv --reuid="$user" --regid="$(setting Group "$unit")" --init-groups \
  /bin/sh -c 'cd "$0" && exec "$@"' "$(setting WorkingDirectory "$unit")" "${command[@]}" \
  >/dev/null 2>"$work/activator.log" </dev/null &
activator=$!
python3 "$source/tests/e2e/package_visit.py" "$port" ||
  fail "no visit through the installed units: $(cat "$work/activator.log")"
for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do
  grep -q 'end: Q, exit code 0' "$work/log/visit.log" 2>/dev/null && break
  sleep 0.1
done
grep -Eq 'node 1, caller .*start: level 10, 30 minutes, remote on COM1 \(telnet-fd:0 from 127\.0\.0\.1:[0-9]+\)' "$work/log/visit.log" &&
  grep -q 'end: Q, exit code 0' "$work/log/visit.log" ||
  fail "the visit is not in the log: $(cat "$work/log/visit.log" 2>&1)"
kill "$activator" && wait "$activator" 2>/dev/null
activator=""
echo "ok: a caller visited through the installed tollbell.socket and tollbell@.service"

# tollbell --check on the installed configuration, as the unit would start it, and on a
# broken one.
check() {
  (cd /var/lib/tollbell && setpriv --reuid=tollbell --regid=tollbell --init-groups \
    env TOLLBELL_DRIVE_D=/etc/tollbell/guest TOLLBELL_DRIVE_E=/etc/tollbell TOLLBELL_COM1=stdio \
    TOLLBELL_CONSOLE=none TOLLBELL_LOG=none tollbell --check "$1" 2>&1 </dev/null)
}
out=$(check 'E:\GUEST.CFG')
rc=$?
[ "$rc" = 0 ] && grep -qF 'drop file: DOOR32 D:\DOOR32.SYS' <<<"$out" ||
  fail "tollbell --check on the installed configuration: exit code $rc: $out"
printf 'NOSUCHBBS\r\n' >"$work/broken.cfg"
chmod 0644 "$work/broken.cfg"
out=$(cd /var/lib/tollbell && TOLLBELL_DRIVE_E="$work" TOLLBELL_CONSOLE=none TOLLBELL_LOG=none \
      tollbell --check 'E:\BROKEN.CFG' 2>&1 </dev/null)
rc=$?
[ "$rc" = 78 ] && grep -qF "invalid BBS type 'NOSUCHBBS'" <<<"$out" ||
  fail "tollbell --check on a broken configuration: exit code $rc: $out"
echo "ok: tollbell --check: 0 on the installed configuration, 78 on a broken one"

# One version up, over it: the edited settings stay.
dpkg -i "$deb2" >"$work/dpkg-i2.log" 2>&1 </dev/null || fail "dpkg -i, one version up: $(cat "$work/dpkg-i2.log")"
[ "$(dpkg-query -W -f '${Version}' tollbell)" = "$version+1" ] || fail "the upgrade did not install"
grep -qx "TOLLBELL_LOG=file:$work/log/visit.log" /etc/default/tollbell ||
  fail "the upgrade lost the edited /etc/default/tollbell"
echo "ok: version $version+1 installed over $version and kept the edited settings"

# dpkg -r keeps the configuration files; dpkg -P takes them and the door's directory.
dpkg -r tollbell >"$work/dpkg-r.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg-r.log")"
[ -x /usr/bin/tollbell ] && fail "dpkg -r left /usr/bin/tollbell"
for f in /etc/default/tollbell /etc/tollbell/guest.cfg /etc/logrotate.d/tollbell; do
  [ -f "$f" ] || fail "dpkg -r removed the configuration file $f"
done
dpkg -P tollbell >"$work/dpkg-p.log" 2>&1 || fail "dpkg -P: $(cat "$work/dpkg-p.log")"
for f in /etc/default/tollbell /etc/tollbell /etc/logrotate.d/tollbell /var/lib/tollbell \
  /lib/systemd/system/tollbell.socket; do
  [ -e "$f" ] && fail "dpkg -P left $f"
done
echo "ok: dpkg -r kept the configuration files, dpkg -P removed them and the door's directory"

cleanup
trap - EXIT
after=$(traces)
[ "$before" = "$after" ] || fail "the machine is not as it was: $(diff <(echo "$before") <(echo "$after"))"
echo "ok: the package purged, the user removed: the machine is as it was"
