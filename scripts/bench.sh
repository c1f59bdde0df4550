#!/usr/bin/env bash
# Generates 110,000- and 1,000,000-line dictionaries and runs the benchmarks,
# each beside its peer in the same run. Usage: scripts/bench.sh [core|window|cli|find]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test bench
cmake --preset release >/dev/null
cmake --build --preset release
bin=build-release/bench
data=build-release/benchdata
mkdir -p "$data"
for n in 110000 1000000; do
  [ -s "$data/lines-$n.txt" ] || "$bin/quillmere_gen" --lines "$n" --out "$data/lines-$n.txt"
done
big="$data/lines-1000000.txt"
kib() { echo $(( $(stat -c %s "$1") / 1024 )); }
medians() { grep -E '^Benchmark|^-|_median'; }

if [ "${1:-core}" = core ]; then
  echo "== Load as a whole process (read, split, headwords) against wc -l"
  hyperfine -N -w 3 -r 20 "$bin/quillmere_load $big" "wc -l $big"
  echo "== Peak memory of the load, and the file's size (KiB)"
  /usr/bin/time -f '%M' "$bin/quillmere_load" "$big" 2>&1 >/dev/null | tail -1
  kib "$big"
  echo "== Core, in process (medians of 5)"
  QUILLMERE_BENCH_DATA="$data" "$bin/quillmere_bench" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | medians
fi

if [ "${1:-window}" = window ]; then
  export QT_QPA_PLATFORM=offscreen
  run=build-release/benchrun
  mkdir -p "$run/1m" "$run/10"
  cp "$big" "$run/1m/0-Data.txt"
  head -n 10 "$data/lines-110000.txt" > "$run/10/0-Data.txt"
  echo "== Start-up until a word typed at once shows its entry, from outside on X11: 1,000,000 lines against 10 lines; memory"
  bench/startup_bench.sh build-release 9
  echo "== From quillmere --popup until the popup is mapped, the main copy running: 1,000,000 lines against 10 lines"
  bench/popup_bench.sh build-release 40
  echo "== From quillmere --popup --ocr until the popup is mapped, the main copy running: 1,000,000 lines against 10 lines; memory"
  bench/ocr_popup_bench.sh build-release 40
  echo "== Speech: from the request until the audio device takes the first samples, against the engine alone"
  bench/speech_bench.sh build-release 21
  echo "== Start-up in process until painted and until the word list is complete: 1,000,000 lines against 10 lines"
  "$bin/quillmere_startup" --time 21 "$run/1m" "$run/10" 2>/dev/null
  echo "== Peak memory after that start-up, then with the search for 'e' painted, and the file's size (KiB)"
  /usr/bin/time -f '%M' "$bin/quillmere_startup" "$run/1m" 2>&1 >/dev/null | tail -1
  /usr/bin/time -f '%M %e' "$bin/quillmere_startup" "$run/1m" --search e 2>&1 >/dev/null | tail -1
  kib "$big"
  echo "== Window, in process (medians of 5)"
  QUILLMERE_BENCH_DATA="$data" "$bin/quillmere_window_bench" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | medians
fi

if [ "${1:-find}" = find ]; then
  echo "== Suggestions, in process: one query's time over 1,000 mixed queries, the index's build and size (medians of 3)"
  QUILLMERE_BENCH_DATA="$data" "$bin/quillmere_find_bench" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | medians
fi

if [ "${1:-cli}" = cli ]; then
  bench/cli_bench.sh build-release
fi
