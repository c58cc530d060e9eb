#!/usr/bin/env bash
# Installs the Debian packages the project needs when run as root; otherwise names what is missing.
#   bootstrap.sh [build]  what make, make run and make install use: the compiler, the libraries
#   bootstrap.sh deb      that, and the tools that build the Debian package (make deb)
#   bootstrap.sh test     that, and what the tests and the benchmarks use
#   bootstrap.sh fuzz     that, and the compiler for the fuzzing targets (clang with libFuzzer and
#                         the address and undefined-behaviour sanitizers; Debian's default clang
#                         14 lacks the built-in that libstdc++'s std::source_location needs)
# Not root, it stops only when a package the mode builds with is missing; a missing test tool is
# named, and the tests that use it say so when they run.
# TOLLBELL_BOOTSTRAP_MISSING="pkg ...": these count as not installed (to see what a machine
# without them is told).
set -u
mode=${1:-build}
# The build: the program, the console viewer, the web console (Boost.Beast, header-only, and
# libsodium) and the unit tests that make builds with them.
build=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev libtelnet-dev
       libboost-dev libsodium-dev)
# The Debian package: debhelper and dpkg-buildpackage, run under fakeroot.
deb=(debhelper dpkg-dev fakeroot)
tests=(tmux python3 python3-pyte man-db groff-base)
# libfaketime: the end-to-end test of the PC's clock steps the host's wall clock under the door.
tests+=(faketime)
# strace: the screen delivery benchmark counts the door's system calls; valgrind: the
# instructions-per-byte benchmark counts the door's instructions with callgrind.
tests+=(strace valgrind)
# stress-ng: the tests are run with every core busy beside them, to show they hold there.
tests+=(stress-ng)
# systemd (systemd-socket-activate, systemd-analyze, systemd-sysusers) and xinetd: the shipped
# service files are run and checked as installed.
tests+=(systemd xinetd)
# nginx and openssl for the web console's reverse-proxy test; python3-selenium, Debian's
# chromium and its driver, and fonts for the test in headless Chromium.
tests+=(nginx openssl python3-selenium chromium chromium-driver fonts-dejavu-core)
# lintian checks the built package.
tests+=(lintian)

case "$mode" in
  build) needed=("${build[@]}"); wanted=() ;;
  deb) needed=("${build[@]}" "${deb[@]}"); wanted=() ;;
  test) needed=("${build[@]}"); wanted=("${deb[@]}" "${tests[@]}") ;;
  fuzz) needed=("${build[@]}" clang-16 libclang-rt-16-dev); wanted=() ;;
  *) echo "usage: bootstrap.sh [build|deb|test|fuzz]" >&2; exit 2 ;;
esac

# A package also installed for another architecture (a cross build's) is named with its own.
arch=$(dpkg --print-architecture)
installed() {
  case " ${TOLLBELL_BOOTSTRAP_MISSING:-} " in *" $1 "*) return 1 ;; esac
  dpkg -s "$1" >/dev/null 2>&1 || dpkg -s "$1:$arch" >/dev/null 2>&1
}
missing_needed=()
missing_wanted=()
for p in "${needed[@]}"; do installed "$p" || missing_needed+=("$p"); done
for p in "${wanted[@]}"; do installed "$p" || missing_wanted+=("$p"); done
missing=("${missing_needed[@]}" "${missing_wanted[@]}")

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || { echo "bootstrap: apt-get update failed" >&2; exit 1; }
  echo "bootstrap: installing ${missing[*]}"
  apt-get install -y -qq "${missing[@]}" >/dev/null || {
    echo "bootstrap: could not install ${missing[*]}" >&2; exit 1; }
  exit 0
fi
if [ ${#missing_wanted[@]} -gt 0 ]; then
  echo "bootstrap: the tests lack: ${missing_wanted[*]}" >&2
  echo "bootstrap: install them with: sudo apt-get install ${missing_wanted[*]}" >&2
fi
if [ ${#missing_needed[@]} -gt 0 ]; then
  echo "bootstrap: missing Debian packages for the $mode: ${missing_needed[*]}" >&2
  echo "bootstrap: install them with: sudo apt-get install ${missing_needed[*]}" >&2
  exit 1
fi
exit 0
