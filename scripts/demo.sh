#!/usr/bin/env bash
# Builds everything and starts the English chat server with a settings folder of
# its own (build/demo), listening on a port an ordinary user may open.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export BRAMBIX_WINDIR="$PWD/build/demo"
mkdir -p "$BRAMBIX_WINDIR"
if ! ls "$BRAMBIX_WINDIR" | grep -qi '^server\.ini$'; then
  printf '[Config0]\r\nPort=%s\r\n' "${BRAMBIX_PORT:-11007}" > "$BRAMBIX_WINDIR/Server.ini"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display found: running offscreen."
fi
echo "Settings in $BRAMBIX_WINDIR; stop the server with Ctrl+C."
exec build/bin/harbeck-eng "$@"
