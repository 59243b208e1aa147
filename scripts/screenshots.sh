#!/usr/bin/env bash
# Builds, then photographs the server's and the client's windows (both
# builds) and the installer's pages under Xvfb into build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
out="$PWD/build/screenshots"
mkdir -p "$out"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
for lang in eng ger; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/tools/screenshots-$lang "$out"
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/tools/screenshots-client-$lang "$out"
done
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/tools/screenshots-installer "$out"
echo "Pictures in $out"
