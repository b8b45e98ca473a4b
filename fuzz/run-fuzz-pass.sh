#!/usr/bin/env bash
# The bounded fuzz pass of the test command: each harness runs from its seed corpus (made by the
# writer into the build folder) and the committed regression inputs for a fixed time. Any crash,
# leak, timeout, out-of-memory or oversized allocation fails the pass.
#   fuzz/run-fuzz-pass.sh BUILD_DIR [SECONDS_PER_HARNESS]
set -euo pipefail
build=$(cd "${1:?usage: fuzz/run-fuzz-pass.sh BUILD_DIR [SECONDS_PER_HARNESS]}" && pwd)
cd "$(dirname "$0")/.."
seconds=${2:-25}
work="$build/fuzz-pass"

rm -rf "$work"
mkdir -p "$work"
"$build/bin/make_seed_corpus" "$work/seeds"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

for harness in host decoder; do
  corpora=("$work/$harness-corpus" "$work/seeds/$harness")
  [ -d "tests/regressions/$harness" ] && corpora+=("tests/regressions/$harness")
  mkdir -p "$work/$harness-corpus"
  echo "== fuzz $harness for ${seconds}s"
  # -entropic_scale_per_exec_time: inputs that take long (a host over-reporting for ever makes
  # each reading call cross the module's longest zero run) are chosen less often, not dropped.
  # -malloc_limit_mb: no single allocation of the module comes near it (the raw export, the
  # largest, stops at 64 MiB; tables, the record and rows stay below 1 MiB), so one that does is a fault.
  if ! "$build/bin/${harness}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=128 -error_exitcode=77 -timeout_exitcode=77 -detect_leaks=1 \
      -entropic_scale_per_exec_time=1 -dict=fuzz/fax.dict -print_final_stats=1 -artifact_prefix="$work/$harness-" \
      "${corpora[@]}" >"$work/$harness.log" 2>&1; then
    tail -n 80 "$work/$harness.log"
    echo "fuzz pass failed in the $harness harness; the input is in $work" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$harness.log" || true
done
echo "fuzz pass: no faults"
