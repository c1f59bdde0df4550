#!/usr/bin/env bash
# From `quillmere --popup --ocr` until the popup is mapped, with the main copy
# running, measured from outside on an X server without a window manager:
# ImageMagick's display shows a picture of a Bengali sentence and the pointer
# rests on its middle word; main copy on the 1,000,000-line dictionary, and on
# 10 lines as the peer, in turns. Escape closes each popup before the next.
# Then the running copy's resident memory, settled, before a popup and a
# minute after one.
# Usage: bench/ocr_popup_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="$(realpath "$1")"
runs="${2:-40}"
source="$(cd "$(dirname "$0")/.." && pwd)"
data="$build/benchdata"
run="$build/benchrun"
mkdir -p "$run/1m" "$run/10"
cmp -s "$data/lines-1000000.txt" "$run/1m/0-Data.txt" || cp "$data/lines-1000000.txt" "$run/1m/0-Data.txt"
head -n 10 "$data/lines-110000.txt" > "$run/10/0-Data.txt"

display=:94
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
app="$build/app/quillmere"
(cd "$run/1m" && exec "$app") >/dev/null 2>&1 &
pids+=($!)
(cd "$run/10" && exec "$app") >/dev/null 2>&1 &
pids+=($!)
# কলম খাতা জল at 18 px: খাতা stands at x 66-103, y 23-43 of the picture.
display -geometry +100+100 "$source/tests/ocr/pictures/sentence.png" &
pids+=($!)
sleep 8  # both copies have read their dictionaries
xdotool key Escape mousemove 184 133
programs=("ocr popup, 1,000,000 lines=cd $run/1m && exec $app --popup --ocr"
  "ocr popup, 10 lines=cd $run/10 && exec $app --popup --ocr")
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" 1 "${programs[@]}" >/dev/null 2>&1
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" "$runs" "${programs[@]}" 2>/dev/null
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" "$runs" "${programs[@]}" -- busy 2>/dev/null

# Memory: the copy on 1,000,000 lines, settled, then a minute after a popup.
copy=${pids[1]}
rss() { awk '/^VmRSS/ {print $2}' "/proc/$copy/status"; }
sleep 65
before=$(rss)
(cd "$run/1m" && "$app" --popup --ocr)
sleep 2
during=$(rss)
xdotool key Escape
sleep 65
echo "resident memory of the copy on 1,000,000 lines: settled $before KiB, with the popup $during KiB, a minute after $(rss) KiB"
