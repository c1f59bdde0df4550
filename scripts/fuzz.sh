#!/usr/bin/env bash
# Builds the libFuzzer targets of the core, the suggestion engine, the picture
# reader and quillmere-dict (fuzz/) into build-fuzz/ and runs each for the
# given number of seconds (default 20) on a copy of its seed corpus, as many at
# once as there are cores. Fails when any target finds a crash or a failed check; the input is
# kept in build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds]" >&2
  exit 2
fi

scripts/deps.sh fuzz

build=build-fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja
cmake --build "$build"

# The targets write their files below TMPDIR; a memory file system keeps the
# saves (each one flushed to disk) from dominating the run.
tmp="$build/tmp"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=$(mktemp -d /dev/shm/quillmere-fuzz.XXXXXX); fi
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

targets=(fuzz_split_load fuzz_headword fuzz_compare fuzz_search fuzz_save_load fuzz_commit fuzz_suggest fuzz_selection fuzz_kept
  fuzz_import_limits fuzz_headword_cache fuzz_picture)
# Targets that must never make one large allocation, whatever their input claims.
declare -A extra=([fuzz_import_limits]=-malloc_limit_mb=64 [fuzz_headword_cache]=-malloc_limit_mb=64
  [fuzz_picture]=-malloc_limit_mb=64)
# Runs one target; its status is left in $build/logs/<target>.status.
run_target() {
  local t=$1
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t" log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # Units found by earlier runs stay; the tracked seeds are only read.
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  local status=0
  TMPDIR="$tmp" UBSAN_OPTIONS=print_stacktrace=1 "$build/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    ${extra[$t]:-} "$corpus" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$t.status"
}

# One target a core at a time.
jobs=$(nproc 2>/dev/null || echo 1)
echo "== ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
mkdir -p "$build/logs"
rm -f "$build"/logs/*.status
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=()
summary=()
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  status=$(cat "$build/logs/$t.status" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    grep -E 'check failed|ERROR|SUMMARY|Test unit written' "$log" | head -n 8 >&2 || true
    summary+=("$(printf '%-20s %12s executions  FAILED (log: %s)' "$t" "${execs:-?}" "$log")")
  else
    summary+=("$(printf '%-20s %12s executions  ok' "$t" "${execs:-?}")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
