#!/usr/bin/env bash
# Builds everything and starts the system: the English chat server and an
# English and a German chat client that connect to it, on a port an ordinary
# user may open. All three keep their settings in build/demo (made on the
# first run; delete the folder to start afresh); each client runs in a
# folder of its own (build/demo/anna, build/demo/bernd), where the files it
# receives are proposed. Ctrl+C ends all three as their own Shutdown/Exit
# would.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/build.sh
export BRAMBIX_WINDIR="$PWD/build/demo"
port="${BRAMBIX_PORT:-11007}"
mkdir -p "$BRAMBIX_WINDIR/anna" "$BRAMBIX_WINDIR/bernd"
# The server's about box has been shown once already, so it listens at once.
if ! ls "$BRAMBIX_WINDIR" | grep -qi '^server\.ini$'; then
  printf '[Config0]\r\nPort=%s\r\n[About0]\r\nShow=0\r\n' "$port" > "$BRAMBIX_WINDIR/Server.ini"
fi
# The two clients share client.ini, each with its own profile character;
# both take pages and file offers.
if ! ls "$BRAMBIX_WINDIR" | grep -qi '^client\.ini$'; then
  client() {  # profile nick colour background
    printf '[Config%s]\r\nHost=127.0.0.1\r\nPort=%s\r\nNick=%s\r\nFarbe=%s\r\nBackcol=%s\r\nOnstartconnect=1\r\nPager=1\r\nFilerequest=1\r\n[About%s]\r\nShow=0\r\n' \
      "$1" "$port" "$2" "$3" "$4" "$1"
  }
  { client 1 anna 4 0; client 2 bernd 2 7; } > "$BRAMBIX_WINDIR/client.ini"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display found: running offscreen."
fi

# The server's established connections on the port, each as
# "send-queue:receive-queue" (from /proc/net/tcp, which every Linux has).
connections() {
  local hexport
  hexport=$(printf '%04X' "$port")
  awk -v p=":$hexport" '$2 ~ p"$" && $4 == "01" { print $5 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# Until the server holds n connections and none of them has had bytes
# waiting for half a second: the clients have logged in and fetched the
# nick list.
wait_logged_in() {  # n
  local quiet=0
  for _ in $(seq 300); do
    local list
    list=$(connections)
    if [ "$(printf '%s' "$list" | grep -c .)" -ge "$1" ] && ! printf '%s\n' "$list" | grep -qv '^00000000:00000000$'; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 5 ] && return 0
    else
      quiet=0
    fi
    sleep 0.1
  done
  return 1
}

echo "Settings in $BRAMBIX_WINDIR; end everything with Ctrl+C."
pids=()
stop() { kill -TERM "${pids[@]}" 2>/dev/null || true; wait || true; }
trap stop INT TERM
trap 'kill -TERM "${pids[@]}" 2>/dev/null || true' EXIT
build/bin/harbeck-eng & pids+=($!)
listening=""
for _ in $(seq 150); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then listening=1; break; fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$listening" ]; then
  echo "The server does not listen on port $port (see its status window); nothing else is started." >&2
  exit 1
fi
echo "The server listens on port $port; it lives in the notification area."
# The probe above was a connection too: wait until the server has let it go.
for _ in $(seq 50); do [ -z "$(connections)" ] && break; sleep 0.1; done
(cd "$BRAMBIX_WINDIR/anna" && exec "$root/build/bin/wendlow-eng" 1) & pids+=($!)
if ! wait_logged_in 1; then
  echo "anna did not log in; bernd is started anyway." >&2
fi
(cd "$BRAMBIX_WINDIR/bernd" && exec "$root/build/bin/wendlow-ger" 2) & pids+=($!)
wait_logged_in 2 && echo "anna and bernd are logged in. Their chat windows start hidden: click a client's icon in the notification area (or its stand-in window) to bring one up."
wait
