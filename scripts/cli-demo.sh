#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line tool against
# the simulated meter: tessaro-sim serves a pseudo-terminal and a GPIB link,
# and tessaro-cli asks it for its identification over both. No display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bin=build/bin
dir=$(mktemp -d)
"$bin/tessaro-sim" --pty "$dir/tty" --gpib "$dir/gpib.sock" --address 8 >"$dir/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q ready "$dir/sim.out" 2>/dev/null && break; sleep 0.05; done
echo "RS-232 ($dir/tty):"
"$bin/tessaro-cli" --device "$dir/tty" --baud 38400 scpi '*IDN?'
echo "GPIB (address 8):"
"$bin/tessaro-cli" --gpib-sim "$dir/gpib.sock" --address 8 scpi '*IDN?'
