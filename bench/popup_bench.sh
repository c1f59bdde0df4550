#!/usr/bin/env bash
# From `quillmere --popup` until the popup is mapped, with the main copy
# running, measured from outside on an X server without a window manager:
# with the 1,000,000-line dictionary, and with 10 lines as the peer, in turns.
# xclip holds a headword of the dictionary as the primary selection; Escape
# closes each popup before the next.
# Usage: bench/popup_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="$(realpath "$1")"
runs="${2:-40}"
data="$build/benchdata"
run="$build/benchrun"
mkdir -p "$run/1m" "$run/10"
cmp -s "$data/lines-1000000.txt" "$run/1m/0-Data.txt" || cp "$data/lines-1000000.txt" "$run/1m/0-Data.txt"
head -n 10 "$data/lines-110000.txt" > "$run/10/0-Data.txt"

display=:95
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
# A word of the large dictionary, selected.
head -n 1 "$run/1m/0-Data.txt" | sed 's/ \[.*//' | tr -d '\n' | xclip -selection primary -quiet >/dev/null 2>&1 &
pids+=($!)
sleep 5  # both copies have read their dictionaries
programs=("popup, 1,000,000 lines=cd $run/1m && exec $app --popup" "popup, 10 lines=cd $run/10 && exec $app --popup")
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" 1 "${programs[@]}" >/dev/null 2>&1
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" "$runs" "${programs[@]}" 2>/dev/null
"$build/bench/quillmere_mapped" --popup "xdotool key Escape" "$runs" "${programs[@]}" -- busy 2>/dev/null
