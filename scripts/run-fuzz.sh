#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a number of seconds, a few at a time.
# Each starts from its seed corpus in fuzz/corpus/NAME/ (left as it is) and keeps the inputs
# it finds in BUILD/fuzz-corpus/NAME/; what fails goes to BUILD/fuzz-findings/NAME/. A finding
# that is fixed belongs in fuzz/corpus/NAME/, where `make test` replays it from then on.
# Usage: run-fuzz.sh BUILD SECONDS [PARALLEL]
set -u
build=${1:?usage: run-fuzz.sh BUILD SECONDS [PARALLEL]}
seconds=${2:?usage: run-fuzz.sh BUILD SECONDS [PARALLEL]}
parallel=${3:-1}
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

targets=()
for t in "$build"/fuzz/*_fuzz; do
  [ -x "$t" ] && targets+=("$(basename "$t" _fuzz)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzzing targets in $build/fuzz" >&2
  exit 1
fi

# The targets write a scratch drive for every input: memory is quicker than a disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_one() {
  local name=$1 corpus="$build/fuzz-corpus/$1" findings="$build/fuzz-findings/$1"
  mkdir -p "$corpus" "$findings" "$build/fuzz-logs"
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$source/fuzz/corpus/$name" >"$build/fuzz-logs/$name.log" 2>&1
}
export -f run_one
export build source seconds

echo "run-fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

failed=0
printf '%-20s %12s %10s %8s  %s\n' target runs "runs/s" corpus findings
for name in "${targets[@]}"; do
  log="$build/fuzz-logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/fuzz-corpus/$name" -type f | wc -l)
  found=$(find "$build/fuzz-findings/$name" -type f | wc -l)
  printf '%-20s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$corpus" "$found"
  if [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    failed=1
    echo "  see $log"
    find "$build/fuzz-findings/$name" -type f | sed 's/^/  finding: /'
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "run-fuzz: findings (replay one with: $build/fuzz/NAME_fuzz FILE)"
  exit 1
fi
echo "run-fuzz: no findings"
