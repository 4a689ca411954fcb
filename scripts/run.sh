#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against a
# simulated meter of its own (tessaro4817 --sim). Needs a desktop session.
# Further options are passed on, e.g. --storage-root DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/bin/tessaro4817 --sim "$@"
