#!/usr/bin/env bash
# Builds every preset and runs every test: the native suite (with the install and package checks),
# the suite under AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, the
# Windows build under wine, and a bounded fuzz pass, after a check of the house style. Ends with one
# line per suite; the exit status is non-zero if any suite failed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh tests
set +e

summary=()
failed=0

# Every C and C++ file follows the house style in .clang-format.
echo "== style"
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
style_log=$(mktemp)
if clang-format --dry-run --Werror "${sources[@]}" 2>"$style_log"; then
  summary+=("$(printf '%-12s %d passed, 0 failed, 0 skipped' "style:" "${#sources[@]}")")
else
  unformatted=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$style_log" | cut -d: -f1 | sort -u)
  echo "Not in the house style (clang-format -i fixes them):" $unformatted
  summary+=("$(printf '%-12s %d passed, %d failed, 0 skipped' "style:" \
    $((${#sources[@]} - $(wc -w <<<"$unformatted"))) "$(wc -w <<<"$unformatted")")")
  failed=1
fi
rm -f "$style_log"

# ctest's JUnit report opens with the counts of the whole run, one attribute a line.
junit_count() {  # junit_count FILE ATTRIBUTE
  grep -m1 -oE "^\s*$2=\"[0-9]+\"" "$1" | grep -oE '[0-9]+'
}

for preset in native native-asan native-tsan win32; do
  echo "== $preset"
  log=build/$preset.build.log
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    summary+=("$(printf '%-12s build failed (log: %s)' "$preset:" "$log")")
    failed=1
    continue
  fi
  junit=$PWD/build/$preset.junit.xml
  rm -f "$junit"
  ctest --preset "$preset" --output-junit "$junit"
  status=$?
  if [ ! -f "$junit" ]; then
    summary+=("$(printf '%-12s ctest did not run (exit %d)' "$preset:" "$status")")
    failed=1
    continue
  fi
  total=$(junit_count "$junit" tests)
  failures=$(junit_count "$junit" failures)
  skipped=$(($(junit_count "$junit" skipped) + $(junit_count "$junit" disabled)))
  summary+=("$(printf '%-12s %d passed, %d failed, %d skipped' "$preset:" \
    $((total - failures - skipped)) "$failures" "$skipped")")
  [ "$status" -eq 0 ] && [ "$failures" -eq 0 ] || failed=1
done

echo "== fuzz"
log=build/fuzz.build.log
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
  tail -n 40 "$log"
  summary+=("$(printf '%-12s build failed (log: %s)' "fuzz:" "$log")")
  failed=1
else
  fuzz/run-fuzz-pass.sh build/fuzz | tee build/fuzz.pass.log
  status=${PIPESTATUS[0]}
  harnesses=$(grep -c '^== fuzz ' build/fuzz.pass.log)
  if [ "$status" -eq 0 ]; then
    summary+=("$(printf '%-12s %d harnesses passed, 0 failed, 0 skipped' "fuzz:" "$harnesses")")
  else
    summary+=("$(printf '%-12s %d harnesses passed, 1 failed, 0 skipped' "fuzz:" $((harnesses > 0 ? harnesses - 1 : 0)))")
    failed=1
  fi
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
