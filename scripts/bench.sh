#!/usr/bin/env bash
# Builds everything, then measures the chat server with the load generator
# (build/bin/loadgen): 50, 500 and 5,000 clients with 10 senders, and a run
# with one client that never reads; at the end one 50 MiB file transfer
# between two clients (build/bin/filebench). Each run starts a fresh server
# (build/bin/harbeck-eng) on a free port with a temporary settings folder, so
# the memory figures of one run are not those of the one before.
#
#   BENCH_SECONDS=5        measured seconds per run
#   BENCH_SERVER=path      another server binary
#   BENCH_ARGS="..."       more loadgen options for every run
#   BENCH_NO_BUILD=1       skip the build
#   BENCH_BIN=dir          where loadgen and the server are (default build/bin)
#   BENCH_FILE_MB=50       size of the file sent in the file-transfer run
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${BENCH_NO_BUILD:-}" ]]; then
  bash scripts/build.sh
fi

bin="${BENCH_BIN:-build/bin}"
server="${BENCH_SERVER:-$bin/harbeck-eng}"
loadgen="$bin/loadgen"
secs="${BENCH_SECONDS:-5}"
# On loopback the server pays for waking each sleeping reader, a cost that
# clients on other machines would not put on it; polling workers keep that out
# of the figures (they cost the load generator a core each, see "lg busy").
common=(--busy-poll --quiet ${BENCH_ARGS:-})

if [[ ! -x "$server" ]]; then
  echo "bench: no server at $server (build it first, or set BENCH_SERVER)" >&2
  exit 1
fi

# 5,000 clients and the server each need a descriptor per connection.
hard=$(ulimit -Hn)
if [[ "$hard" != unlimited && "$hard" -lt 5200 ]]; then
  echo "bench: the open-file hard limit is $hard; the 5,000-client run needs about 5,200" >&2
fi
ulimit -n "$hard"

logdir=$(mktemp -d /tmp/brambix-bench-log-XXXXXX)
trap 'rm -rf "$logdir"' EXIT
results=()

run() {  # run NAME loadgen-options...
  local name=$1; shift
  local log="$logdir/$name.log"
  echo "bench: $name ($*)" >&2
  if "$loadgen" --server "$server" "${common[@]}" "$@" >"$log" 2>&1; then :; else
    echo "bench: $name: loadgen exit code $?" >&2
    sed 's/^/    /' "$log" >&2
  fi
  local line
  line=$(grep '^RESULT ' "$log" | tail -1 || true)
  results+=("name=$name ${line#RESULT }")
}

run n50    -n 50   -s 10 -w 1 -d "$secs"
run n500   -n 500  -s 10 -w 1 -d "$secs"
run n5000  -n 5000 -s 10 -w 1 -d "$secs" --login-timeout 300
# Bigger lines, so that the server's queue for the reader that never reads
# passes its limit within the run; the same run measures before and after.
run stall  -n 500  -s 10 -w 1 -d "$((secs * 2))" --stalled --text-size 4000

table() {
  awk '
  function v(k) { return (k in f) ? f[k] : "-" }
  function pct(x) { return (x == "-") ? "-" : sprintf("%.0f%%", x * 100) }
  function verdict(ok) { return ok ? "met" : "missed" }
  {
    delete f
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    name = v("name")
    if (NR == 1)
      printf "%-7s %5s %3s %8s %12s %8s %8s %9s %9s %8s %8s %8s\n", "run", "N", "S", "login s",
             "deliveries/s", "p50 ms", "p99 ms", "HWM KiB", "KiB/conn", "lg cores", "lg busy", "srv CPU"
    if (v("clients") == "-") { printf "%-7s (no result)\n", name; next }
    printf "%-7s %5s %3s %8s %12s %8s %8s %9s %9s %8s %8s %8s\n", name, v("clients"), v("senders"),
           v("login_s"), v("deliveries_per_s"), v("p50_ms"), v("p99_ms"), v("hwm_kib"),
           v("per_conn_kib"), v("lg_cores"), pct(v("lg_thread_busy")), pct(v("server_cores"))
    if (v("lost") != 0 || v("dropped") != 0)
      printf "        missing deliveries %s, dropped connections %s\n", v("lost"), v("dropped")
    if (v("stalled_deliveries_per_s") != "-") {
      gone = (v("stalled_disconnected") == 1) ? "it was disconnected" : "it was NOT disconnected"
      if (v("stalled_gone_s") + 0 > 0) gone = gone " " v("stalled_gone_s") " s after its login"
      printf "        with the stalled reader: %s deliveries/s, p50 %s ms, p99 %s ms; %s\n",
             v("stalled_deliveries_per_s"), v("stalled_p50_ms"), v("stalled_p99_ms"), gone
    }
    for (k in f) r[name, k] = f[k]
    seen[name] = 1
  }
  END {
    print ""
    print "targets (reported, not enforced):"
    if ("n500" in seen) {
      d = r["n500", "deliveries_per_s"]; p = r["n500", "p99_ms"]
      printf "  N=500: %s deliveries/s (>= 1000000: %s), p99 %s ms (< 10: %s)\n",
             d, verdict(d + 0 >= 1000000), p, verdict(p + 0 >= 0 && p + 0 < 10)
    }
    if ("n5000" in seen) {
      l = r["n5000", "login_s"]; m = r["n5000", "per_conn_kib"]
      printf "  N=5000: login %s s (< 10: %s), %s KiB per connection (< 20: %s)\n",
             l, verdict(l + 0 < 10), m, verdict(m + 0 >= 0 && m + 0 < 20)
    }
    if ("stall" in seen)
      printf "  stalled reader: deliveries/s %s -> %s, p99 %s -> %s ms\n",
             r["stall", "deliveries_per_s"], r["stall", "stalled_deliveries_per_s"],
             r["stall", "p99_ms"], r["stall", "stalled_p99_ms"]
  }'
}

printf '%s\n' "${results[@]}" | table
echo
echo "raw results:"
printf '  %s\n' "${results[@]}"

# The file transfer between two clients on loopback (build/bin/filebench).
echo
echo "file transfer (${BENCH_FILE_MB:-50} MiB, one 512-byte packet in flight):"
if line=$("$bin/filebench" --server "$server" --mb "${BENCH_FILE_MB:-50}" | grep '^RESULT '); then
  echo "  ${line#RESULT }"
else
  echo "  bench: filebench failed" >&2
fi
