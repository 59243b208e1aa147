#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# --sanitizers: also clang and its sanitizer and fuzzer run-times (the CI's
# sanitizer build and the fuzz harness).
set -euo pipefail
pkgs=(cmake ninja-build g++ qt6-base-dev qt6-multimedia-dev libgl-dev libgtest-dev googletest
      xvfb xauth fonts-liberation2 libarchive-dev libarchive-tools unar
      pulseaudio pulseaudio-utils qt6-translations-l10n openbox wmctrl
      xdotool x11-utils libxcb1-dev trayer clang-format)
[ "${1:-}" = "--sanitizers" ] && pkgs+=(clang libclang-rt-14-dev pkg-config)
# `deps.sh bench`: also the chat servers scripts/bench.sh compares with, the
# CPU hog of its busy phase and the profiler. (Debian starts the servers' own
# services on port 6667 when it installs them; the benchmark runs its own
# copies on free ports and leaves those alone.)
[ "${1:-}" = bench ] && pkgs+=(ngircd inspircd stress-ng linux-perf)
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "Not a Debian system: the build needs these Debian packages or your system's" \
       "equivalents, which this script cannot install here: ${pkgs[*]}" >&2
  exit 0
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing Debian packages, and no sudo to install them: as root run" \
         "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
