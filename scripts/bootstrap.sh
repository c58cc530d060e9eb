#!/usr/bin/env bash
# Installs the Debian packages the project needs when run as root; otherwise names what is missing.
#   bootstrap.sh        what the build, the tests and the benchmarks use
#   bootstrap.sh fuzz   that, and the compiler for the fuzzing targets (clang with libFuzzer and
#                       the address and undefined-behaviour sanitizers; Debian's default clang
#                       14 lacks the built-in that libstdc++'s std::source_location needs)
set -u
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev libtelnet-dev
          tmux python3 python3-pyte man-db groff-base)
# libfaketime: the end-to-end test of the PC's clock steps the host's wall clock under the door.
packages+=(faketime)
# strace: the screen delivery benchmark counts the door's system calls; valgrind: the
# instructions-per-byte benchmark counts the door's instructions with callgrind.
packages+=(strace valgrind)
# stress-ng: the tests are run with every core busy beside them, to show they hold there.
packages+=(stress-ng)
# systemd (systemd-socket-activate, systemd-analyze) and xinetd: the shipped service files are
# run and checked as installed.
packages+=(systemd xinetd)
# The web console: Boost.Beast (header-only) and libsodium for the program; nginx and openssl for
# the reverse-proxy test; python3-selenium, Debian's
# chromium and its driver, and fonts for the test in headless Chromium.
packages+=(libboost-dev libsodium-dev nginx openssl python3-selenium chromium
          chromium-driver fonts-dejavu-core)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
missing=()
# A package also installed for another architecture (a cross build's) is named with its own.
arch=$(dpkg --print-architecture)
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || dpkg -s "$p:$arch" >/dev/null 2>&1 || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || { echo "bootstrap: apt-get update failed" >&2; exit 1; }
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "bootstrap: could not install ${missing[*]}" >&2; exit 1; }
  fi
else
  [ ${#missing[@]} -gt 0 ] && {
    echo "bootstrap: missing Debian packages: ${missing[*]}" >&2
    echo "bootstrap: install them with: sudo apt-get install ${missing[*]}" >&2
  }
  exit 1
fi
