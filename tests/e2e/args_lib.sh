# The arguments every end-to-end test script takes (sourced): the build directory and the source
# directory. door_test_args "$@" makes them absolute in $build and $source and sets $program and
# $attach (the built door and viewer) and $python; it ends the test when one is missing. A door
# a test starts keeps its private folder (save journals, lock files) in the build directory, not
# in the home of the user who runs the tests.
door_test_args() {
  local usage="usage: $(basename "$0") BUILD_DIR SOURCE_DIR"
  build=$(cd "${1:?$usage}" && pwd) || exit 1
  source=$(cd "${2:?$usage}" && pwd) || exit 1
  program="$build/tollbell"
  attach="$build/tollbell-attach"
  python=/usr/bin/python3
  export TOLLBELL_STATE_DIR="$build/e2e-state"
}

source "$(dirname "${BASH_SOURCE[0]}")/slowness_lib.sh"
