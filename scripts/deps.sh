#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ qt6-base-dev qt6-multimedia-dev libgl-dev libgtest-dev googletest
      xvfb xauth fonts-liberation2 libarchive-dev libarchive-tools unar)
# `deps.sh bench`: also the chat servers scripts/bench.sh compares with, the
# CPU hog of its busy phase and the profiler. (Debian starts the servers' own
# services on port 6667 when it installs them; the benchmark runs its own
# copies on free ports and leaves those alone.)
if [ "${1:-}" = bench ]; then
  pkgs+=(ngircd inspircd stress-ng linux-perf)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
