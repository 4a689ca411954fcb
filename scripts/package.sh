#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package with CPack:
# build/tessaro4817_<version>_<arch>.deb. Install it with
#   sudo apt install ./build/tessaro4817_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
rm -f build/tessaro4817_*.deb
(cd build && cpack -G DEB)
ls build/tessaro4817_*.deb
