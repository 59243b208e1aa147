#!/usr/bin/env bash
# Builds everything, then measures the chat server side by side with two
# established chat servers from Debian packages (ngircd and InspIRCd), all
# driven by the same load generator (build/bin/loadgen): N clients log in and
# join one room, 10 of them send 60-byte chat lines in a closed loop (the next
# line once the last one has reached a witness client), every client counts the
# lines it receives. The peers speak IRC, so loadgen speaks it to them (NICK,
# USER, JOIN #bench, PRIVMSG). Each size is run BENCH_RUNS times per server,
# the servers taking turns, on an idle machine and again with stress-ng
# occupying half of the cores; the table shows medians and the ratios.
# Every server is started fresh for each run, on a free loopback port with a
# generated configuration in a temporary folder, and stopped by its pid.
#
#   BENCH_QUICK=1          1 run per size, 3 s, no busy phase, no extra runs
#   BENCH_SIZES="50 500 5000"
#   BENCH_RUNS=3           runs per size and server (the median is shown)
#   BENCH_SECONDS=5        measured seconds per run
#   BENCH_BUSY=1           also measure with stress-ng on half of the cores (0: skip)
#   BENCH_PEERS="ngircd inspircd"
#   BENCH_THREADS=8        load generator threads
#   BENCH_BUSY_POLL=1      generator threads poll without sleeping (cost a core each)
#   BENCH_EXTRA=1          also the stalled-reader run and the file transfer (default on, off in quick mode)
#                          (the newcomers during a 50 lines/s chat are measured in every mode)
#   BENCH_SERVER=path      another chat server binary
#   BENCH_NO_BUILD=1       skip the build
#   BENCH_BIN=dir          where loadgen and the server are (default build/bin)
#   BENCH_FILE_MB=50       size of the file sent in the file-transfer run
#   BENCH_LISTS="1000 2000 4000 8000"  address-list lengths of the settings run
set -euo pipefail
cd "$(dirname "$0")/.."

quick=${BENCH_QUICK:-}
sizes=${BENCH_SIZES:-50 500 5000}
runs=${BENCH_RUNS:-$([[ -n "$quick" ]] && echo 1 || echo 3)}
secs=${BENCH_SECONDS:-$([[ -n "$quick" ]] && echo 3 || echo 5)}
busy=${BENCH_BUSY:-$([[ -n "$quick" ]] && echo 0 || echo 1)}
extra=${BENCH_EXTRA:-$([[ -n "$quick" ]] && echo 0 || echo 1)}
peers=${BENCH_PEERS:-ngircd inspircd}

if [[ -z "${BENCH_NO_BUILD:-}" ]]; then
  bash scripts/build.sh
fi
# The peers and the tools (ngircd, inspircd, stress-ng, perf).
bash scripts/deps.sh bench

bin="${BENCH_BIN:-build/bin}"
server="${BENCH_SERVER:-$bin/harbeck-eng}"
loadgen="$bin/loadgen"
common=(-s 10 -w 1 -d "$secs" -t "${BENCH_THREADS:-8}" --text-size 60 --quiet)
[[ -n "${BENCH_BUSY_POLL:-}" ]] && common+=(--busy-poll)

if [[ ! -x "$server" ]]; then
  echo "bench: no server at $server (build it first, or set BENCH_SERVER)" >&2
  exit 1
fi

# 5,000 clients and each server need a descriptor per connection.
hard=$(ulimit -Hn)
if [[ "$hard" != unlimited && "$hard" -lt 10400 ]]; then
  echo "bench: the open-file hard limit is $hard; the 5,000-client runs need about 10,400" >&2
fi
ulimit -n "$hard"

work=$(mktemp -d /tmp/brambix-bench-XXXXXX)
chmod 755 "$work"
peer_pid=""
hog_pid=""
cleanup() {
  [[ -n "$peer_pid" ]] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  [[ -n "$hog_pid" ]] && kill "$hog_pid" 2>/dev/null && wait "$hog_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {  # a port the kernel hands out (bound to port 0, then closed)
  "$loadgen" --free-port
}

wait_listening() {  # wait_listening PORT PID
  local hex; hex=$(printf '%04X' "$1")
  for _ in $(seq 1 200); do
    kill -0 "$2" 2>/dev/null || return 1
    awk -v p="$hex" 'NR > 1 { split($2, a, ":"); if (a[2] == p && $4 == "0A") f = 1 } END { exit !f }' \
      /proc/net/tcp && return 0
    sleep 0.05
  done
  return 1
}

# start_peer NAME DIR: starts the peer on a free port; sets peer_pid and peer_port.
start_peer() {
  local name=$1 dir=$2
  mkdir -p "$dir"
  chmod 777 "$dir"   # ngircd started by root runs as nobody
  peer_port=$(free_port)
  case $name in
  ngircd)
    cat >"$dir/ngircd.conf" <<EOF
[Global]
	Name = bench.ngircd.invalid
	Info = bench
	AdminInfo1 = bench
	AdminInfo2 = bench
	AdminEMail = bench@localhost
	Listen = 127.0.0.1
	Ports = $peer_port
	PidFile = $dir/ngircd.pid
	MotdPhrase = bench
[Limits]
	MaxConnections = 0
	MaxConnectionsIP = 0
	MaxJoins = 0
	MaxNickLength = 16
	MaxPenaltyTime = 0
	PingTimeout = 600
	PongTimeout = 600
[Options]
	DNS = no
	Ident = no
	PAM = no
EOF
    /usr/sbin/ngircd -n -f "$dir/ngircd.conf" >"$dir/out.log" 2>&1 &
    peer_pid=$!
    ;;
  inspircd)
    cat >"$dir/inspircd.conf" <<EOF
<config format="xml">
<server name="bench.inspircd.invalid" description="bench" network="bench">
<admin name="bench" nick="bench" email="bench@localhost">
<path configdir="$dir" datadir="$dir" logdir="$dir" runtimedir="$dir">
<bind address="127.0.0.1" port="$peer_port" type="clients">
<connect name="bench" allow="*" timeout="120" threshold="1000000" commandrate="1000000000"
         fakelag="no" pingfreq="600" hardsendq="1048576" softsendq="1048576" recvq="65536"
         localmax="100000" globalmax="100000" maxconnwarn="off" resolvehostnames="no"
         useident="no" limit="100000">
<channels users="20" opers="60">
<performance softlimit="19000" somaxconn="128" clonesonconnect="no" quietbursts="yes">
<pid file="$dir/inspircd.pid">
<options prefixquit="Quit: " syntaxhints="no" announcets="yes">
<security userstats="Pu" maxtargets="20">
<log method="file" type="* -USERINPUT -USEROUTPUT -CONNECT -QUIT" level="default" target="$dir/inspircd.log">
EOF
    local asroot=()
    [[ $(id -u) -eq 0 ]] && asroot=(--runasroot)
    /usr/sbin/inspircd --nofork "${asroot[@]}" --config="$dir/inspircd.conf" >"$dir/out.log" 2>&1 &
    peer_pid=$!
    ;;
  *) echo "bench: unknown peer $name" >&2; return 1 ;;
  esac
  if ! wait_listening "$peer_port" "$peer_pid"; then
    echo "bench: $name did not listen on port $peer_port" >&2
    sed 's/^/    /' "$dir/out.log" >&2
    stop_peer
    return 1
  fi
}

stop_peer() {
  if [[ -n "$peer_pid" ]]; then
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=""
  fi
}

results="$work/results"
: >"$results"

# one COND SERVER SIZE RUN: one measurement, appended to $results.
one() {
  local cond=$1 srv=$2 n=$3 run=$4 log="$work/$1-$2-$3-$4.log" rc=0
  local args=(-n "$n" "${common[@]}" --login-timeout 300)
  echo "bench: $cond $srv N=$n run $run" >&2
  if [[ $srv == harbeck ]]; then
    "$loadgen" --server "$server" "${args[@]}" >"$log" 2>&1 || rc=$?
  else
    start_peer "$srv" "$work/$srv-$n-$run" || { echo "cond=$cond server=$srv n=$n run=$run failed=1" >>"$results"; return; }
    # InspIRCd finishes a registration on a once-a-second timer, so it gets
    # many logins at a time; ngircd is fastest with few. Either gets at most
    # 90 s for its logins (ngircd takes minutes for 5,000); login time is
    # Harbeck's figure, the peers' is shown for what it is.
    local window=8
    [[ $srv == inspircd ]] && window=200
    "$loadgen" --irc --port "$peer_port" --pid "$peer_pid" --login-window "$window" "${args[@]}" --login-timeout 90 >"$log" 2>&1 || rc=$?
    stop_peer
    rm -rf "$work/$srv-$n-$run"
  fi
  if [[ $rc -ne 0 ]]; then
    echo "bench: $srv N=$n: loadgen exit code $rc" >&2
    sed 's/^/    /' "$log" | tail -5 >&2
  fi
  local line; line=$(grep '^RESULT ' "$log" | tail -1 || true)
  if [[ -z "$line" ]]; then
    # No measurement (its clients did not all log in): not tried again at this size.
    echo "cond=$cond server=$srv n=$n run=$run failed=1" >>"$results"
    gaveup["$cond-$srv-$n"]=1
    return
  fi
  echo "cond=$cond server=$srv n=$n run=$run ${line#RESULT }" >>"$results"
}
declare -A gaveup=()

phase() {  # phase COND
  for n in $sizes; do
    for r in $(seq 1 "$runs"); do
      for srv in harbeck $peers; do
        [[ -n "${gaveup["$1-$srv-$n"]:-}" ]] || one "$1" "$srv" "$n" "$r"
      done
    done
  done
}

cores=$(nproc)
echo "bench: $(date -u '+%F %H:%M UTC'), $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
phase idle
if [[ "$busy" != 0 ]]; then
  hog=$((cores / 2))
  stress-ng --cpu "$hog" --cpu-method matrixprod --quiet &
  hog_pid=$!
  sleep 1
  phase busy
  kill "$hog_pid" 2>/dev/null || true
  wait "$hog_pid" 2>/dev/null || true
  hog_pid=""
fi

# The table: medians over the runs of each condition, size and server.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
stat() {  # stat COND SERVER SIZE FIELD ("-" when there is no measurement)
  { grep "^cond=$1 server=$2 n=$3 " "$results" || true; } | { grep -v failed=1 || true; } | field "$4" | median
}

echo
echo "chat servers side by side: $sizes clients, 10 senders, 60-byte lines, median of $runs run(s) of ${secs} s"
echo "(deliveries/s: lines received by all clients; p99: a line's round trip to its witness client;"
echo " CPU: the server's cores; us/deliv: its CPU time per delivery)"
for cond in idle busy; do
  grep -q "^cond=$cond " "$results" || continue
  echo
  [[ $cond == idle ]] && echo "machine as it is (load average at the start as above):" \
                      || echo "with stress-ng on $((cores / 2)) of $cores cores:"
  printf '%6s %-9s %12s %8s %8s %6s %8s %8s\n' clients server deliveries/s p50_ms p99_ms CPU us/deliv login_s
  for n in $sizes; do
    best=0; bestp99=""; bestname=""
    for srv in harbeck $peers; do
      d=$(stat "$cond" "$srv" "$n" deliveries_per_s); p50=$(stat "$cond" "$srv" "$n" p50_ms)
      p99=$(stat "$cond" "$srv" "$n" p99_ms); c=$(stat "$cond" "$srv" "$n" server_cores)
      u=$(stat "$cond" "$srv" "$n" server_us_per_delivery); l=$(stat "$cond" "$srv" "$n" login_s)
      printf '%6s %-9s %12s %8s %8s %6s %8s %8s\n' "$n" "$srv" "$d" "$p50" "$p99" "$c" "$u" "$l"
      if [[ $srv == harbeck ]]; then hd=$d; hp=$p99
      elif [[ $d != - ]] && awk -v a="$d" -v b="$best" 'BEGIN { exit !(a > b) }'; then
        best=$d; bestp99=$p99; bestname=$srv
      fi
    done
    if [[ -n "$bestname" && $hd != - ]]; then
      awk -v h="$hd" -v b="$best" -v hp="$hp" -v bp="$bestp99" -v name="$bestname" -v n="$n" -v cond="$cond" 'BEGIN {
        r = h / b; want = (cond == "idle") ? 1.1 : 1.0
        printf "       ratio to the better peer (%s): %.2fx (target %.1fx: %s); p99 %s vs %s ms: %s\n",
               name, r, want, (r >= want) ? "met" : "missed", hp, bp, (hp + 0 <= bp + 0) ? "met" : "missed" }'
    fi
  done
done

l5=$(stat idle harbeck 5000 login_s)
[[ $l5 != - ]] && echo && echo "5,000 logins to Harbeck: $l5 s (target 10 s)"

# 5,000 clients that connect at the same moment, each tried once: all of
# them wait in the listen queue until Harbeck accepts them, and log in.
echo
echo "simultaneous connects (5,000 clients at once, no second tries; Harbeck):"
if line=$("$loadgen" --server "$server" -n 5000 -s 1 -w 0 -d 1 --login-window 5000 --no-retry \
          --login-timeout 120 --quiet | grep '^RESULT '); then
  echo "  all 5,000 logged in: $(echo "$line" | field login_s) s, $(echo "$line" | field retries) retries"
else
  echo "  bench: not all of the 5,000 simultaneous connects logged in" >&2
fi

# Long address lists: the start (until the server listens) and SIGTERM to
# the exit, which saves them; medians of the runs.
echo
echo "address lists (entries in each list: start s, SIGTERM to exit s; Harbeck):"
for n in ${BENCH_LISTS:-1000 2000 4000 8000}; do
  starts=(); stops=()
  for r in $(seq 1 "$runs"); do
    if line=$("$loadgen" --server "$server" --lists "$n" | grep '^RESULT '); then
      starts+=("$(echo "$line" | field start_s)"); stops+=("$(echo "$line" | field sigterm_to_exit_s)")
    else
      echo "  bench: the settings run with $n entries failed" >&2
    fi
  done
  printf '  %6s  %8s  %8s\n' "$n" "$(printf '%s\n' "${starts[@]}" | median)" "$(printf '%s\n' "${stops[@]}" | median)"
done
echo
echo "raw results: (one line per run)"
sed 's/^/  /' "$results"

# Users who log in during a chat of 50 lines/s from 5 senders (one, then 20
# at once): a line's worst delay from its send to a newcomer, the same from
# two seconds after the logins on, and the reads that held two messages.
echo
echo "newcomers during a chat of 50 lines/s (Harbeck; build/bin/newcomerlag):"
for n in 1 20; do
  if line=$("$bin/newcomerlag" --server "$server" --rate 50 --senders 5 --newcomers "$n" | grep '^RESULT '); then
    echo "  ${line#RESULT }"
  else
    echo "  bench: newcomerlag with $n newcomer(s) failed" >&2
  fi
done

if [[ "$extra" != 0 ]]; then
  # A client that never reads: dropped at its cap, the others go on. Two
  # senders, so that the generator's own readers keep up with 4,000-byte
  # lines (with ten its threads are saturated and its slowest clients pass
  # the cap too).
  echo
  echo "stalled reader (500 clients, 4,000-byte lines, 2 senders; Harbeck):"
  if line=$("$loadgen" --server "$server" -n 500 -s 2 -w 1 -d "$secs" --stalled --text-size 4000 --quiet | grep '^RESULT '); then
    echo "  ${line#RESULT }"
  else
    echo "  bench: the stalled-reader run failed" >&2
  fi
  # The file transfer between two clients on loopback (build/bin/filebench).
  echo
  echo "file transfer (${BENCH_FILE_MB:-50} MiB, one 512-byte packet in flight):"
  if line=$("$bin/filebench" --server "$server" --mb "${BENCH_FILE_MB:-50}" | grep '^RESULT '); then
    echo "  ${line#RESULT }"
  else
    echo "  bench: filebench failed" >&2
  fi
fi
