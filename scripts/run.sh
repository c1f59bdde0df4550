#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dictionary in build-release/run,
# where the sample dictionary is copied the first time only.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build run
cmake --preset release >/dev/null
cmake --build --preset release --target quillmere
mkdir -p build-release/run
[ -e build-release/run/0-Data.txt ] || cp data/0-Data.txt build-release/run/0-Data.txt
cd build-release/run
exec ../app/quillmere
