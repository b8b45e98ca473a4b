#!/usr/bin/env bash
# Builds every preset and runs every test: the native suite, the suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the Windows build under wine, and a bounded
# fuzz pass.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

for preset in native native-asan native-tsan win32; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzz/run-fuzz-pass.sh build/fuzz
