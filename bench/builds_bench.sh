#!/usr/bin/env bash
# Two builds in turns, on an X server without a window manager: start until
# ready (as bench/startup_bench.sh) on 10 and on 1,000,000 lines, a popup with
# no copy running, and a popup handed to a running copy (as
# bench/popup_bench.sh). For a change to how the program starts, with the
# build before it as the peer.
# Usage: bench/builds_bench.sh BUILD_DIR PEER_BUILD_DIR [RUNS]
# BUILD_DIR's data and stored indexes are used (run bench/startup_bench.sh
# first).
set -euo pipefail
build="$(realpath "$1")"
peer="$(realpath "$2")"
runs="${3:-15}"
run="$build/benchrun"
if [ ! -f "$run/1m/0-Data.txt" ] || [ ! -f "$run/10/0-Data.txt" ]; then
  echo "run bench/startup_bench.sh $1 first" >&2
  exit 2
fi

display=:91
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run/runtime" XDG_CACHE_HOME="$run/cache"
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
mapped="$build/bench/quillmere_mapped"
this="this build" other="peer build"

region=356,142,420,40
type='type --delay 0 zqready key Return'
"$mapped" --ready "$region" "$type" "$runs" \
  "$other, 10 lines=cd $run/10 && exec $peer/app/quillmere" "$this, 10 lines=cd $run/10 && exec $build/app/quillmere" \
  "$other, 1,000,000 lines=cd $run/1m && exec $peer/app/quillmere" \
  "$this, 1,000,000 lines=cd $run/1m && exec $build/app/quillmere" 2>/dev/null

# A headword of both dictionaries, selected.
head -n 1 "$run/10/0-Data.txt" | sed 's/ \[.*//' | tr -d '\n' | xclip -selection primary -quiet >/dev/null 2>&1 &
pids+=($!)
"$mapped" --popup "xdotool key Escape" "$runs" \
  "$other, popup with no copy running=cd $run/10 && exec $peer/app/quillmere --popup" \
  "$this, popup with no copy running=cd $run/10 && exec $build/app/quillmere --popup" 2>/dev/null

(cd "$run/10" && exec "$build/app/quillmere") >/dev/null 2>&1 &
pids+=($!)
sleep 3
popups=("$other, popup to a running copy=cd $run/10 && exec $peer/app/quillmere --popup"
        "$this, popup to a running copy=cd $run/10 && exec $build/app/quillmere --popup")
"$mapped" --popup "xdotool key Escape" 1 "${popups[@]}" >/dev/null 2>&1
"$mapped" --popup "xdotool key Escape" "$((runs * 3))" "${popups[@]}" 2>/dev/null
