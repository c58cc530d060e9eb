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
# strace: the screen delivery benchmark counts the door's system calls.
packages+=(strace)
# The web console: Boost.Beast (header-only) and libsodium for the program; nginx and openssl for
# the reverse-proxy test; python3-selenium and fonts for the test in headless Chromium.
packages+=(libboost-dev libsodium-dev nginx openssl python3-selenium fonts-dejavu-core)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# Headless Chromium and its driver, from Debian's own packages. Debian 12's chromium-common
# depends on x11-utils, which luit breaks: apt removes the one to install the other. So the
# chromium packages and the driver are unpacked under $chromium_root, and only their libraries
# are installed as packages (none of X11's tools is needed headless).
chromium_root=/opt/tollbell-chromium
install_chromium() {
  local tmp deps
  tmp=$(mktemp -d) && chmod 755 "$tmp" || return 1
  deps=$(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances chromium chromium-common chromium-driver |
         awk '$1 ~ /Depends:/ {print $2}' | grep -v -E '^<|^chromium|^x11-utils$|^xdg-utils$' |
         sort -u)
  # shellcheck disable=SC2086
  (cd "$tmp" && apt-get download -qq chromium chromium-common chromium-driver 2>/dev/null) &&
    apt-get install -y -qq --no-install-recommends $deps >/dev/null &&
    rm -rf "$chromium_root.new" && mkdir -p "$chromium_root.new" &&
    for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$chromium_root.new" || return 1; done &&
    rm -rf "$chromium_root" && mv "$chromium_root.new" "$chromium_root"
  local rc=$?
  rm -rf "$tmp"
  return $rc
}
need_chromium=0
[ -x "$chromium_root/usr/lib/chromium/chromium" ] &&
  [ -x "$chromium_root/usr/lib/chromium/chromedriver" ] || need_chromium=1

[ ${#missing[@]} -eq 0 ] && [ $need_chromium = 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || { echo "bootstrap: apt-get update failed" >&2; exit 1; }
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "bootstrap: could not install ${missing[*]}" >&2; exit 1; }
  fi
  if [ $need_chromium = 1 ]; then
    echo "bootstrap: unpacking Debian's chromium and chromium-driver under $chromium_root"
    install_chromium || { echo "bootstrap: could not unpack chromium" >&2; exit 1; }
  fi
else
  [ ${#missing[@]} -gt 0 ] && {
    echo "bootstrap: missing Debian packages: ${missing[*]}" >&2
    echo "bootstrap: install them with: sudo apt-get install ${missing[*]}" >&2
  }
  [ $need_chromium = 1 ] && echo "bootstrap: run it as root to unpack chromium under $chromium_root" >&2
  exit 1
fi
