#!/usr/bin/env bash
# Builds the Debian package tollbell_VERSION_ARCH.deb with dpkg-buildpackage, from a copy of the
# tree (so that nothing of the build lands beside it), into the tree's top folder.
#   make_deb.sh [ARCH [JOBS]]   ARCH: the host's (default), or arm64 / armhf, cross-built with
#                               the toolchain of scripts/cross_check.sh, tests under qemu-user
# TOLLBELL_DEB_VERSION   another version than debian/changelog's (an upgrade's test)
# TOLLBELL_DEB_OUT       another folder for the package
# TOLLBELL_PREBUILT      a build directory of this tree, built for the host: packaged as it is,
#                        without building or testing again
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
host=$(dpkg --print-architecture)
arch=${1:-$host}
[ -n "$arch" ] || arch=$host
jobs=${2:-$(nproc)}
out=${TOLLBELL_DEB_OUT:-$source}

if [ "$arch" != "$host" ]; then
  [ -z "${TOLLBELL_PREBUILT:-}" ] || { echo "make_deb: a prebuilt tree is the host's only" >&2; exit 2; }
  case "$arch" in
    arm64 | armhf) ;;
    *) echo "make_deb: ARCH is $host (the host's), arm64 or armhf, not $arch" >&2; exit 2 ;;
  esac
  # The cross toolchain and the target's libraries, as the cross check has them.
  if ! command -v "$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-g++" >/dev/null ||
     ! dpkg -s "libsodium-dev:$arch" >/dev/null 2>&1; then
    echo "make_deb: no cross toolchain for $arch yet: make cross-check ARCH=$arch installs it (as root)" >&2
    exit 1
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tollbell"
mkdir "$tree"
# The files of the tree, without its builds and packages.
(cd "$source" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name 'obj-*' ! -name '.git' \
   ! -name '*.deb' -print0 | xargs -0 cp -a -t "$tree")
rm -rf "$tree/debian/tollbell" "$tree/debian/.debhelper"

if [ -n "${TOLLBELL_DEB_VERSION:-}" ]; then
  { echo "tollbell (${TOLLBELL_DEB_VERSION}) unstable; urgency=medium"
    echo
    echo "  * Built at version ${TOLLBELL_DEB_VERSION}."
    echo
    echo " -- Tollbell developers <tollbell@example.org>  $(date -R)"
    echo
    cat "$source/debian/changelog"; } >"$tree/debian/changelog"
fi

options=(-b -us -uc "-j$jobs")
[ "$arch" = "$host" ] || options+=("-a$arch")
export DEB_BUILD_OPTIONS="noautodbgsym parallel=$jobs ${DEB_BUILD_OPTIONS:-}"
# The target's programs run under qemu-user (the tests do, and they are listed by running them).
[ "$arch" = "$host" ] || DEB_BUILD_OPTIONS+=" crossbuildcanrunhostbinaries"
started=$(date +%s)
(cd "$tree" && dpkg-buildpackage "${options[@]}") >"$work/build.log" 2>&1 || {
  grep -E -B2 -A6 'error:|\*\*\*' "$work/build.log" | head -60 >&2
  echo "make_deb: dpkg-buildpackage failed" >&2
  exit 1
}
# What the package's own test run said, and what the compiler warned of.
grep -E 'tests passed|tests failed' "$work/build.log" | sed 's/^/make_deb: /' || true
grep -E 'warning:' "$work/build.log" | sed 's/^/make_deb: /' | sort -u || true
version=$(cd "$tree" && dpkg-parsechangelog -SVersion)
deb="tollbell_${version}_${arch}.deb"
cp "$work/$deb" "$out/"
echo "make_deb: $out/$deb ($(($(date +%s) - started)) s)"
