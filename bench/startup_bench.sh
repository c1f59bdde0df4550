#!/usr/bin/env bash
# Start-up until ready, measured from outside on an X server without a window
# manager: from starting Quillmere until the entry of a word typed into its
# window as soon as it is mapped is shown, on the 1,000,000-line dictionary
# against the same start on 10 lines, in turns, with both cores free and then
# with one core kept busy. Both dictionaries hold the word typed, zqready, as
# their last line; its stored suggestion index is made first, by
# quillmere-dict, so that the window reads it. Also the memory of the program:
# its peak and what it settles at, against the file's size, and the processor
# time it uses after it is ready.
# Usage: bench/startup_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="$(realpath "$1")"
runs="${2:-9}"
data="$build/benchdata"
run="$build/benchrun"
mkdir -p "$run/1m" "$run/10"
ready='zqready [ zqready ]  the word the start-up benchmark types'
{ cat "$data/lines-1000000.txt"; printf '%s\r\n' "$ready"; } > "$run/1m/0-Data.txt"
{ head -n 10 "$data/lines-110000.txt"; printf '%s\r\n' "$ready"; } > "$run/10/0-Data.txt"

display=:93
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run/runtime" XDG_CACHE_HOME="$run/cache"
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
for d in 1m 10; do "$build/cli/quillmere-dict" -f "$run/$d/0-Data.txt" suggest zqready >/dev/null; done
app="$build/app/quillmere"
programs=("quillmere, 10 lines=cd $run/10 && exec $app" "quillmere, 1,000,000 lines=cd $run/1m && exec $app")
# The first line of the description box, where the entry appears.
region=356,142,420,40
type='type --delay 0 zqready key Return'
"$build/bench/quillmere_mapped" --ready "$region" "$type" "$runs" "${programs[@]}" 2>/dev/null
"$build/bench/quillmere_mapped" --ready "$region" "$type" "$runs" "${programs[@]}" -- busy 2>/dev/null

# Memory (KiB) and processor time (ticks of 10 ms) of one start on 1,000,000
# lines: after 2 s and after 12 s, with the stored index; the file's size.
(
  cd "$run/1m"
  "$app" &
  pid=$!
  for t in 2 12; do
    sleep $((t == 2 ? 2 : 10))
    echo "after $t s: $(grep -E 'VmHWM|VmRSS' /proc/$pid/status | tr -s ' \t\n' ' ')cpu $(awk '{print $14 + $15}' /proc/$pid/stat) ticks"
  done
  kill $pid
  wait $pid 2>/dev/null || true
)
echo "file: $(($(stat -c %s "$run/1m/0-Data.txt") / 1024)) kB"
