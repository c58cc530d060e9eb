#!/usr/bin/env bash
# Cross-builds the door and its tests for a Linux on ARM, 32-bit (armhf, as many Raspberry Pi
# systems run) or 64-bit (arm64), and runs the unit and scenario tests under qemu-user.
#   cross_check.sh armhf|arm64 [JOBS]
# As root it first installs what it needs from Debian: the target architecture for dpkg, the cross
# compiler, the target's libraries and qemu-user. The build goes to build-ARCH/.
# For developers; the normal test run does not call it.
set -eu
usage="usage: cross_check.sh armhf|arm64 [JOBS]"
arch=${1:?$usage}
jobs=${2:-$(nproc)}
case "$arch" in
  armhf) triple=arm-linux-gnueabihf processor=arm qemu=qemu-arm ;;
  arm64) triple=aarch64-linux-gnu processor=aarch64 qemu=qemu-aarch64 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
source=$(cd "$(dirname "$0")/.." && pwd)
build="$source/build-$arch"

packages=("g++-$triple" qemu-user cmake make pkg-config python3)
# The target's C and C++ run-time libraries, which the tests run on under qemu, come along.
for library in libc6 libstdc++6 libgtest-dev libgmock-dev libncurses-dev libtelnet-dev \
               libsodium-dev libboost-dev; do
  packages+=("$library:$arch")
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "cross-check: missing Debian packages: ${missing[*]}" >&2
    echo "cross-check: as root: dpkg --add-architecture $arch; apt-get update;" \
         "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "cross-check: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run may hold the lock for a while: wait for it rather than fail.
  apt_options=(-qq -o DPkg::Lock::Timeout=600)
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  apt-get "${apt_options[@]}" update >/dev/null &&
    apt-get "${apt_options[@]}" install -y "${missing[@]}" >/dev/null || {
    echo "cross-check: could not install ${missing[*]}" >&2; exit 1; }
fi

started=$(date +%s)
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$source/scripts/cross_toolchain.cmake" \
  -DTOLLBELL_CROSS_TRIPLE="$triple" -DTOLLBELL_CROSS_PROCESSOR="$processor" \
  -DTOLLBELL_CROSS_QEMU="$(command -v "$qemu")" >/dev/null
# The test programs are listed by running them, under qemu, as they are built.
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "== $arch: unit and scenario tests under $qemu"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -R '^(unit|scenario)\.') || status=$?
finished=$(date +%s)
echo "cross-check $arch: build $((built - started)) s, tests $((finished - built)) s"
exit $status
