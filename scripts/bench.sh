#!/usr/bin/env bash
# Generates 110,000- and 1,000,000-line dictionaries and runs the benchmarks,
# each beside its peer in the same run. Usage: scripts/bench.sh [benchmark filter]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test bench
cmake --preset release >/dev/null
cmake --build --preset release
data=build-release/benchdata
mkdir -p "$data"
for n in 110000 1000000; do
  [ -s "$data/lines-$n.txt" ] || build-release/bench/quillmere_gen --lines "$n" --out "$data/lines-$n.txt"
done
big="$data/lines-1000000.txt"

echo "== Load as a whole process (read, split, headwords) against wc -l"
hyperfine -N -w 3 -r 20 "build-release/bench/quillmere_load $big" "wc -l $big"

echo "== Peak memory of the load (KiB) and the file's size (KiB)"
/usr/bin/time -f '%M' build-release/bench/quillmere_load "$big" 2>&1 >/dev/null | tail -1
echo $(( $(stat -c %s "$big") / 1024 ))

echo "== In-process benchmarks (medians of 5)"
QUILLMERE_BENCH_DATA="$data" build-release/bench/quillmere_bench \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter="${1:-.}" | grep -E '^Benchmark|^-|_median'

