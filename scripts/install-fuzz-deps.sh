#!/usr/bin/env bash
# Installs what the fuzz build needs beside the project's packages: clang 14
# with its sanitizer and libFuzzer runtimes (Debian 12); touches apt only
# when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
pkgs=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
