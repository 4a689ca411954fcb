#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for SECONDS
# (default 60), starting from its seeds in fuzz/corpus/<target>/. Prints one
# line per target; fails when any target found something. Findings are kept
# in build-fuzz/findings/<target>/: fix the cause, then add the input to the
# target's corpus as a regression case.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
# clang 14 with its sanitizer and libFuzzer runtimes, beside the project's packages.
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTESSARO_FUZZ=ON \
  -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets -j2

source scripts/sanitize-env.sh
export QT_QPA_PLATFORM=offscreen
# Everything a target writes (its scratch folder, new inputs) goes here.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

failed=0
while read -r name; do
  [ -n "$name" ] || continue
  seeds="fuzz/corpus/$name"
  found="build-fuzz/findings/$name"
  rm -rf "$found" "$work/$name"
  mkdir -p "$found" "$work/$name"
  log="$work/$name.log"
  status=0
  # New inputs go into the scratch corpus (first folder); the seeds are only read.
  "build-fuzz/bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$found/" "$work/$name" "$seeds" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  findings="$(find "$found" -type f | wc -l)"
  if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then findings=1; fi
  printf '%-14s runs=%-9s findings=%s\n' "$name" "${runs:-0}" "$findings"
  if [ "$findings" -ne 0 ]; then
    failed=1
    cp "$log" "$found/log.txt"
    grep -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|^==[0-9]+== ERROR|deadly signal|Timeout|out-of-memory' "$log" | sed 's/^/    /' || tail -n 20 "$log" | sed 's/^/    /'
  else
    rmdir "$found"
  fi
done < build-fuzz/fuzz_targets.txt
exit "$failed"
