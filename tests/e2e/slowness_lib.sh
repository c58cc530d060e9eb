# How much more time than usual the end-to-end tests give this machine now (sourced by
# args_lib.sh): every wait for the door scales with $TOLLBELL_TEST_SLOWNESS, a whole number from
# 1 up. A run may set it (CI on a slow runner); otherwise a short calibration loop measures how
# fast this shell runs now against its speed on an idle machine of the project's, rounded up
# from a quarter over. It is exported, so the Python helpers the test starts use the same.

# Milliseconds the loop below takes on an idle machine.
slowness_reference_ms=70

calibrate_slowness() {
  local start end elapsed i factor
  start=$(date +%s%N)
  for ((i = 0; i < 50000; i++)); do :; done
  end=$(date +%s%N)
  elapsed=$(((end - start) / 1000000))
  factor=$(((elapsed + slowness_reference_ms * 3 / 4) / slowness_reference_ms))
  ((factor < 1)) && factor=1
  ((factor > 10)) && factor=10
  echo "$factor"
}

if ! [[ "${TOLLBELL_TEST_SLOWNESS:-}" =~ ^[1-9][0-9]*$ ]]; then
  TOLLBELL_TEST_SLOWNESS=$(calibrate_slowness)
fi
export TOLLBELL_TEST_SLOWNESS

# The count of a waiting loop's rounds, or seconds, scaled: patience 200.
patience() { echo $(($1 * TOLLBELL_TEST_SLOWNESS)); }

# sleep for a settling time of $1 seconds on an idle machine, scaled (sleep adds its arguments).
pause() {
  local times=() i
  for ((i = 0; i < TOLLBELL_TEST_SLOWNESS; i++)); do times+=("$1"); done
  sleep "${times[@]}"
}

# Waits up to five seconds (times the slowness) until the file $1 holds the text $2.
wait_in_file() {
  local i
  for ((i = 0; i < 100 * TOLLBELL_TEST_SLOWNESS; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
