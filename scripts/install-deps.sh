#!/usr/bin/env bash
# Installs the Debian packages the project needs, and any named on the
# command line (the fuzz build's clang); touches apt only when one is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-charts-dev qt6-serialport-dev qt6-tools-dev libqt6opengl6-dev libgl-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      fonts-dejavu-core qt6-translations-l10n
      qt6-svg-dev           # draws the PNG icons from the SVG at build time
      dpkg-dev file desktop-file-utils appstream   # the Debian package and its checks
      lintian help2man      # the package's check; man pages made from each program's --help
      libxlsxwriter-dev     # the Excel workbook export
      libcli11-dev          # tessaro-cli reads its arguments with CLI11 (header-only)
      python3               # the tests read the workbook back with zipfile and xml
      python3-pyvisa python3-pyvisa-py   # the tests open the SCPI server as a VISA client would
      libasan8 libubsan1    # GCC's sanitizer runtimes, for SANITIZE=1 (g++ brings them too)
      "$@")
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
