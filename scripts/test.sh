#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build,
# then the build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test
for preset in release asan; do
  cmake --preset "$preset" -DQUILLMERE_WERROR=ON
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done
