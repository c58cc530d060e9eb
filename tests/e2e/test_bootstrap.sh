#!/usr/bin/env bash
# What scripts/bootstrap.sh tells a user who is not root, on a machine that lacks some packages
# (TOLLBELL_BOOTSTRAP_MISSING stands for them): the build goes on without the test tools and
# stops, naming them, without a build package; the test mode names the test tools it lacks.
# Run as nobody when root, so that nothing is installed. Arguments: the build directory, the
# source directory.
set -u
source "$(dirname "$0")/args_lib.sh"
door_test_args "$@"

fail() {
  echo "FAIL: $*"
  exit 1
}
# nobody may not be let into the checkout (a clone in a private folder): it runs a copy.
script=$source/scripts/bootstrap.sh
if [ "$(id -u)" = 0 ]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  chmod 755 "$copy"
  install -m 0644 "$script" "$copy/bootstrap.sh"
  script=$copy/bootstrap.sh
fi
as_user() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u nobody -- env TOLLBELL_BOOTSTRAP_MISSING="$1" bash "$script" "$2"
  else
    TOLLBELL_BOOTSTRAP_MISSING="$1" bash "$script" "$2"
  fi
}

# mode, packages taken as missing, exit code, words that must be in what it says, words that
# must not
while IFS='|' read -r mode missing code said unsaid; do
  out=$(as_user "$missing" "$mode" 2>&1 </dev/null)
  rc=$?
  [ "$rc" = "$code" ] || fail "$mode without '$missing': exit code $rc, not $code: $out"
  for word in $said; do
    grep -qw -- "$word" <<<"$out" || fail "$mode without '$missing' does not name $word: $out"
  done
  for word in $unsaid; do
    grep -qw -- "$word" <<<"$out" && fail "$mode without '$missing' names $word: $out"
  done
done <<'CASES'
build|chromium nginx xinetd valgrind|0||chromium nginx xinetd valgrind
build|chromium libsodium-dev|1|libsodium-dev|chromium
deb|chromium lintian|0||chromium lintian
deb|debhelper chromium|1|debhelper|chromium
test|chromium xinetd lintian|0|chromium xinetd lintian|
test|chromium cmake|1|cmake chromium|
CASES
out=$(as_user "" nonsense 2>&1)
[ $? = 2 ] || fail "an unknown mode is not refused: $out"
echo "ok: not root, the build needs only its own packages, the test mode names its missing tools"
