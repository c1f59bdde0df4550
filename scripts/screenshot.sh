#!/usr/bin/env bash
# Takes a screenshot of the main window on the sample dictionary under Xvfb,
# from the current build.
# Usage: scripts/screenshot.sh [output.png]   (default docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshot.png}")"

scripts/deps.sh build run screenshot
cmake --preset release >/dev/null
cmake --build --preset release --target quillmere
work="$(mktemp -d)"
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
cp data/0-Data.txt "$work/"

display=:97
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp &
xvfb=$!
sleep 1
(cd "$work" && DISPLAY="$display" QT_QPA_PLATFORM=xcb exec "$OLDPWD/build-release/app/quillmere") &
app=$!
sleep 3
mkdir -p "$(dirname "$out")"
# The main window alone, as the user sees it (no window manager draws a frame).
id="$(DISPLAY="$display" xwininfo -root -tree | awk '/"Quillmere Bengali to English Dictionary"/ {print $1; exit}')"
DISPLAY="$display" import -window "${id:-root}" "$out"
echo "wrote $out"
