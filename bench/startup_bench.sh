#!/usr/bin/env bash
# Start-up until the window is mapped, measured from outside on an X server
# without a window manager: Quillmere on 10 lines and on the 1,000,000-line
# dictionary, and qstardict on the same dictionary exported to StarDict,
# interleaved, with both cores free and then with one core kept busy.
# Usage: bench/startup_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="$(realpath "$1")"
runs="${2:-9}"
data="$build/benchdata"
run="$build/benchrun"
mkdir -p "$run/1m" "$run/10" "$run/qstardict/.stardict/dic" "$run/qstardict/.config/qstardict"
cmp -s "$data/lines-1000000.txt" "$run/1m/0-Data.txt" || cp "$data/lines-1000000.txt" "$run/1m/0-Data.txt"
head -n 10 "$data/lines-110000.txt" > "$run/10/0-Data.txt"
dic="$run/qstardict/.stardict/dic/bn"
[ -s "$dic/bn.idx" ] || "$build/cli/quillmere-dict" -f "$run/1m/0-Data.txt" export --format stardict "$dic" >/dev/null
# qstardict loads only that dictionary.
printf '[General]\nplugins-priority=kdeintegration, stardict, anki, web\n\n[DictCore]\nloadedDicts=stardict, bn\n' \
  > "$run/qstardict/.config/qstardict/qstardict.conf"

display=:93
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
app="$build/app/quillmere"
programs=("quillmere, 10 lines=cd $run/10 && exec $app" "quillmere, 1,000,000 lines=cd $run/1m && exec $app"
  "qstardict, the same 1,000,000 entries=HOME=$run/qstardict exec qstardict")
# One start of each first, so that every program finds its caches made.
"$build/bench/quillmere_mapped" 1 "${programs[@]}" >/dev/null 2>&1
"$build/bench/quillmere_mapped" "$runs" "${programs[@]}" 2>/dev/null
"$build/bench/quillmere_mapped" "$runs" "${programs[@]}" -- busy 2>/dev/null
