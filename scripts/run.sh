#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dictionary in build-release/run,
# where the sample dictionary is copied the first time only. Only the program is
# configured and built: the tests and benchmarks need packages of their own.
# Usage: scripts/run.sh [--build-only] [CMAKE_OPTION...]
#   --build-only   installs and builds, and does not start the program
#   CMAKE_OPTION   passed on to the configure step (as -DQUILLMERE_WERROR=ON)
set -euo pipefail
cd "$(dirname "$0")/.."

start=1
if [ "${1:-}" = --build-only ]; then
  start=0
  shift
fi
scripts/deps.sh build run
cmake --preset release -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build --preset release --target quillmere
[ "$start" = 1 ] || exit 0
mkdir -p build-release/run
[ -e build-release/run/0-Data.txt ] || cp data/0-Data.txt build-release/run/0-Data.txt
cd build-release/run
exec ../app/quillmere
