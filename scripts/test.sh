#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; fails when one fails.
# SANITIZE=1 builds into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the same suite there: any finding, a
# leak included, fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
dir=build
timeout=300
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-asan
  timeout=600
  source scripts/sanitize-env.sh
fi
ctest --test-dir "$dir" --output-on-failure -j2 --timeout "$timeout"
