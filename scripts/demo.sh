#!/usr/bin/env bash
# Builds everything and starts the system: the English chat server and an
# English and a German chat client that connect to it, all with a settings
# folder of their own (build/demo), on a port an ordinary user may open.
# Ctrl+C ends all three as their own Shutdown/Exit would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export BRAMBIX_WINDIR="$PWD/build/demo"
port="${BRAMBIX_PORT:-11007}"
mkdir -p "$BRAMBIX_WINDIR"
if ! ls "$BRAMBIX_WINDIR" | grep -qi '^server\.ini$'; then
  printf '[Config0]\r\nPort=%s\r\n' "$port" > "$BRAMBIX_WINDIR/Server.ini"
fi
# The two clients share client.ini, each with its own profile character.
if ! ls "$BRAMBIX_WINDIR" | grep -qi '^client\.ini$'; then
  printf '[Config1]\r\nHost=127.0.0.1\r\nPort=%s\r\nNick=anna\r\nFarbe=4\r\nOnstartconnect=1\r\n[About1]\r\nShow=0\r\n[Config2]\r\nHost=127.0.0.1\r\nPort=%s\r\nNick=bernd\r\nFarbe=2\r\nBackcol=7\r\nOnstartconnect=1\r\n[About2]\r\nShow=0\r\n' \
    "$port" "$port" > "$BRAMBIX_WINDIR/client.ini"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display found: running offscreen."
fi
echo "Settings in $BRAMBIX_WINDIR; end everything with Ctrl+C."
pids=()
stop() { kill -TERM "${pids[@]}" 2>/dev/null || true; wait || true; }
trap stop INT TERM
build/bin/harbeck-eng & pids+=($!)
# The clients connect at start: wait until the server listens (on its first
# run only after its about box has been clicked away).
for _ in $(seq 300); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.2
done
build/bin/wendlow-eng 1 & pids+=($!)
build/bin/wendlow-ger 2 & pids+=($!)
wait
