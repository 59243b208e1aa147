#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# --sanitizers: also clang and its sanitizer and fuzzer run-times (the CI's
# sanitizer build and the fuzz harness).
set -euo pipefail
pkgs=(cmake ninja-build g++ qt6-base-dev qt6-multimedia-dev libgl-dev libgtest-dev googletest
      xvfb xauth fonts-liberation2 libarchive-dev libarchive-tools unar)
[ "${1:-}" = "--sanitizers" ] && pkgs+=(clang libclang-rt-14-dev)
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
