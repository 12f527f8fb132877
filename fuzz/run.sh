#!/usr/bin/env bash
# Runs every libFuzzer target for a while: fuzz/run.sh BUILD_DIR SECONDS.
# New inputs go to a scratch corpus in the build folder; the kept corpus in
# fuzz/corpus/<target> is read, never written. A crash or a sanitizer report
# fails the run and leaves the input in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/fuzz-artifacts"
for target in compiler soundfile controls frd limits; do
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  dict=()
  [ "$target" = compiler ] && dict=(-dict="$here/script.dict")
  log="$build/fuzz-$target.log"
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      TMPDIR="$build" "$build/scopelab_${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
      "${dict[@]}" "$work" "$here/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target FAILED (log $log)"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  echo "fuzz: $target ok, $runs inputs, corpus $(ls "$work" | wc -l) + $(ls "$here/corpus/$target" | wc -l) kept"
done
