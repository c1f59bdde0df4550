#!/usr/bin/env bash
# Takes the pictures of docs/ on the sample dictionary under Xvfb, on a screen
# of 1280x800 logical pixels, from the current build: the main window
# (screenshot.png), the suggestions for a word typed in Latin letters
# (suggestions.png), the popup of a selected sentence (popup.png) and the
# popup of a word read on screen (ocr-popup.png).
# Usage: scripts/screenshot.sh [output folder] [scale]   (default docs, 1)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs}")"
scale="${2:-1}"

scripts/deps.sh build run screenshot
cmake --preset release >/dev/null
cmake --build --preset release --target quillmere_screenshots
mkdir -p "$out"
# 1280x800 logical pixels at any scale.
size="$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1280 * s, 800 * s }')"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" DBUS_SESSION_BUS_ADDRESS=disabled: \
  xvfb-run -a -s "-screen 0 ${size}x24" build-release/tests/quillmere_screenshots data/0-Data.txt "$out"
