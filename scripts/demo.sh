#!/usr/bin/env bash
# Builds the programs and starts the system: the English chat server and an
# English and a German chat client that connect to it, on a port an ordinary
# user may open (11007, or BRAMBIX_PORT; the settings are set to it on every
# run). All three keep their settings in build/demo (made on the first run;
# delete the folder to start afresh); each client runs in a folder of its own
# (build/demo/anna, build/demo/bernd), where the files it receives are
# proposed. Ctrl+C ends all three as their own Shutdown/Exit would, at any
# moment, also while they are starting.
#
# For tests: SKIP_BUILD=1 runs what is built, BRAMBIX_BIN names the folder of
# the programs (build/bin), BRAMBIX_DEMO_DIR the settings folder (build/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bin="${BRAMBIX_BIN:-$root/build/bin}"
demo="${BRAMBIX_DEMO_DIR:-$root/build/demo}"
scratch="$demo/.demo-sockets.$$"  # what the script last read of /proc/net
port="${BRAMBIX_PORT:-11007}"
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$((10#$port))" -lt 1 ] || [ "$((10#$port))" -gt 65535 ]; then
  echo "BRAMBIX_PORT=$port is no port number (1 to 65535)." >&2
  exit 2
fi
port=$((10#$port))

# Whether the process is there and has not ended (a child that ended stays a
# zombie until it is waited for).
alive() {  # pid
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# Ends every program this script started, as their own Shutdown/Exit would,
# and waits until each has gone (one that has not ended within 10 s is
# killed). The job table also holds a program whose start the signal
# interrupted before its pid was noted. (The script uses no process
# substitution, whose process could outlive it.)
stop_all() {
  trap '' INT TERM HUP
  rm -f "$scratch"
  local started
  read -r -a started <<< "$(jobs -p | tr '\n' ' ')"
  [ ${#started[@]} -eq 0 ] && return 0
  kill -TERM "${started[@]}" 2>/dev/null || true
  local p
  for _ in $(seq 100); do
    for p in "${started[@]}"; do alive "$p" && break; p=""; done
    [ -z "$p" ] && break
    sleep 0.1
  done
  kill -KILL "${started[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap 'stop_all; exit 129' HUP
trap stop_all EXIT
# Past the build the script waits for no program in the foreground: bash may
# lose a Ctrl+C that comes just as such a program ends, while the wait
# builtin ends at once on it. So a program runs in the background and is
# waited for, /proc and the settings are read with bash's own builtins, and
# a pause is a sleep in the background.
run() {
  "$@" &
  wait $!
}
pause() {  # seconds
  run sleep "$1"
}

[ "${SKIP_BUILD:-}" = 1 ] || bash scripts/build.sh harbeck-eng wendlow-eng wendlow-ger installer pkd
export BRAMBIX_WINDIR="$demo"
run mkdir -p "$demo/anna" "$demo/bernd"

# The settings file as the programs find it, in `file`: the bare name
# matched without regard to case.
settings_file() {  # name
  local f base
  file="$demo/$1"
  for f in "$demo"/*; do
    base="${f##*/}"
    if [ -f "$f" ] && [ "${base,,}" = "${1,,}" ]; then
      file="$f"
      return
    fi
  done
}
# Blanks off both ends of `text`.
trim() {
  text="${text#"${text%%[![:space:]]*}"}"
  text="${text%"${text##*[![:space:]]}"}"
}
# A key's value in `value`; section and key names match without regard to
# case, as the programs read them. Empty when missing.
ini_get() {  # file section key
  local line insec=0
  value=""
  [ -f "$1" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%$'\r'}"
    if [[ "$line" =~ ^[[:space:]]*\[([^]]*)\] ]]; then
      text="${BASH_REMATCH[1]}"
      insec=0
      [ "${text,,}" = "${2,,}" ] && insec=1
    elif [ "$insec" = 1 ] && [[ "$line" == *=* ]]; then
      text="${line%%=*}"
      trim
      if [ "${text,,}" = "${3,,}" ]; then
        text="${line#*=}"
        trim
        value="$text"
        return 0
      fi
    fi
  done < "$1"
  return 0
}
# Sets a key and keeps every other line; a missing key is added at the end
# of its section, a missing section at the end of the file.
ini_set() {  # file section key value
  [ -f "$1" ] || : > "$1"
  run awk -v sec="$2" -v key="$3" -v val="$4" '
    { line = $0; sub(/\r$/, "", line) }
    line ~ /^[ \t]*\[/ {
      if (insec && !done) { printf "%s=%s\r\n", key, val; done = 1 }
      name = line; sub(/^[ \t]*\[/, "", name); sub(/\].*$/, "", name)
      insec = tolower(name) == tolower(sec)
      print; next
    }
    insec && index(line, "=") {
      k = substr(line, 1, index(line, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
      if (tolower(k) == tolower(key)) { printf "%s=%s\r\n", key, val; done = 1; next }
    }
    { print }
    END {
      if (!done) {
        if (!insec) printf "[%s]\r\n", sec
        printf "%s=%s\r\n", key, val
      }
    }' "$1" > "$1.demo-tmp"
  run mv "$1.demo-tmp" "$1"
}

settings_file Server.ini
server_ini="$file"
settings_file client.ini
client_ini="$file"
# The server's about box has been shown once already, so it listens at once.
if [ ! -f "$server_ini" ]; then
  printf '[Config0]\r\nPort=%s\r\n[About0]\r\nShow=0\r\n' "$port" > "$server_ini"
fi
# The two clients share client.ini, each with its own profile character;
# both take pages and file offers.
if [ ! -f "$client_ini" ]; then
  client() {  # profile nick colour background
    printf '[Config%s]\r\nHost=127.0.0.1\r\nPort=%s\r\nNick=%s\r\nFarbe=%s\r\nBackcol=%s\r\nOnstartconnect=1\r\nPager=1\r\nFilerequest=1\r\n[About%s]\r\nShow=0\r\n' \
      "$1" "$port" "$2" "$3" "$4" "$1"
  }
  { client 1 anna 4 0; client 2 bernd 2 7; } > "$client_ini"
fi
# The port asked for is the port used, also when the settings were made on
# an earlier run with another one.
ini_set "$server_ini" Config0 Port "$port"
ini_set "$client_ini" Config1 Port "$port"
ini_set "$client_ini" Config2 Port "$port"
# Both chat windows would open on the same spot (the clients centre a new
# window): bernd's goes below anna's, unless they were placed apart already.
integer() { [[ "$1" =~ ^-?[0-9]+$ ]]; }
ini_get "$client_ini" Windows1 xpos
ax="$value"
ini_get "$client_ini" Windows1 ypos
ay="$value"
ini_get "$client_ini" Windows2 xpos
bx="$value"
ini_get "$client_ini" Windows2 ypos
if [ "$ax,$ay" = "$bx,$value" ]; then
  if ! integer "$ax" || ! integer "$ay"; then
    ax=40 ay=60
    ini_set "$client_ini" Windows1 xpos "$ax"
    ini_set "$client_ini" Windows1 ypos "$ay"
  fi
  ini_get "$client_ini" Windows1 height
  ah="$value"
  [[ "$ah" =~ ^[0-9]+$ ]] || ah=145
  ini_set "$client_ini" Windows2 xpos "$ax"
  ini_set "$client_ini" Windows2 ypos "$((ay + ah + 60))"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display found: running offscreen."
fi

printf -v hexport '%04X' "$port"
# The sockets on the port in a TCP state (0A listening, 01 established), each
# as "inode uid queues" in the array `found`, from /proc/net/tcp and tcp6
# (IPv4 and IPv6, any address). A busy machine has thousands of lines
# there, too many for bash's own read: awk picks the few out.
sockets() {  # state
  local line
  found=()
  run awk -v p=":$hexport" -v st="$1" '$2 ~ p"$" && $4 == st { print $10, $8, $5 }' \
    /proc/net/tcp /proc/net/tcp6 > "$scratch" 2>/dev/null || true
  while IFS= read -r line; do
    found+=("$line")
  done < "$scratch"
  return 0
}
# Whether the process holds the socket: its descriptors' fdinfo names the
# inode (Linux 5.14 on); older kernels only in the descriptor's link.
holds() {  # pid inode
  local info key val inodes=0
  for info in /proc/"$1"/fdinfo/*; do
    # A descriptor may close between the listing and the reading.
    { while read -r key val; do
        [ "$key" = "ino:" ] || continue
        inodes=1
        [ "$val" = "$2" ] && return 0
      done < "$info"; } 2>/dev/null || true
  done
  [ "$inodes" = 0 ] && [ -n "$(find "/proc/$1/fd" -lname "socket:\[$2\]" -print -quit 2>/dev/null)" ]
}
# Who holds the listening sockets on the port that `pid` (if given) does not,
# in `holders`: "pid 123 (name)" where this user may look, else the socket's
# user. Empty when nobody else listens.
foreign_holders() {  # [pid]
  local entry inode uid link owner who
  holders=""
  sockets 0A
  for entry in "${found[@]}"; do
    read -r inode uid _ <<< "$entry"
    [ -n "${1:-}" ] && holds "$1" "$inode" && continue
    who=""
    for link in $(find /proc/[0-9]*/fd -lname "socket:\[$inode\]" 2>/dev/null); do
      owner=${link#/proc/}
      owner=${owner%%/*}
      who+="${who:+, }pid $owner ($(cat "/proc/$owner/comm" 2>/dev/null || echo '?'))"
    done
    [ -z "$who" ] && who="a program of user $(getent passwd "$uid" | cut -d: -f1 || echo "$uid")"
    case "; $holders; " in *"; $who; "*) ;; *) holders+="${holders:+; }$who" ;; esac
  done
  return 0
}
taken() {
  echo "Port $port is taken by another program: $holders." \
       "End it or choose another port with BRAMBIX_PORT=...; nothing more is started." >&2
  exit 1
}
# Until the server holds n connections on the port and none of them has had
# bytes waiting for half a second: the clients have logged in and fetched
# the nick list.
wait_logged_in() {  # n
  local quiet=0 i entry idle
  for ((i = 0; i < 300; i++)); do
    sockets 01
    idle=1
    for entry in "${found[@]}"; do
      [ "${entry##* }" = 00000000:00000000 ] || idle=0
    done
    if [ ${#found[@]} -ge "$1" ] && [ "$idle" = 1 ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 5 ] && return 0
    else
      quiet=0
    fi
    pause 0.1
  done
  return 1
}

echo "Settings in $demo; end everything with Ctrl+C."
foreign_holders
[ -z "$holders" ] || taken
"$bin/harbeck-eng" &
server=$!
# Listening means: the server itself holds a listening socket on the port,
# and nobody else does (the clients would reach the other program).
listening=""
for ((i = 0; i < 150; i++)); do
  alive "$server" || break
  foreign_holders "$server"
  [ -z "$holders" ] || taken
  sockets 0A
  for entry in "${found[@]}"; do
    holds "$server" "${entry%% *}" && listening=1
  done
  [ -n "$listening" ] && break
  pause 0.2
done
if [ -z "$listening" ]; then
  echo "The server does not listen on port $port (see its status window); nothing else is started." >&2
  exit 1
fi
echo "The server listens on port $port; it lives in the notification area."
(cd "$demo/anna" && exec "$bin/wendlow-eng" 1) &
if ! wait_logged_in 1; then
  echo "anna did not log in; bernd is started anyway." >&2
fi
(cd "$demo/bernd" && exec "$bin/wendlow-ger" 2) &
wait_logged_in 2 && echo "anna and bernd are logged in. Their chat windows start hidden: click a client's icon in the notification area (or its stand-in window) to bring one up."
wait
