#!/usr/bin/env bash
# Request-path benchmark of the real hall: the tidedeck binary with the local platform
# (devplatform, Consul on 127.0.0.1:8500) and a Redis server; CONNS sessions logged in by token,
# every one pinging (the bare round trip of a session), then every one sending "bankIn"/"bankOut"
# pairs with one request in flight (after one untimed pair): a player's request through the
# hall to the money service and back. Beside it, in the same round, the reference: the project's own RPC client
# (bench_rpc money) calling the same money service of the same platform directly, through the
# same stubs and client pool, with as many calls in flight as there are sessions. Prints per
# round the throughput, p50/p99 latency, errors and CPU seconds per 1000 requests (the hall, the
# direct client, the platform), the ratios hall / direct RPC for the request rate and the p99,
# the machine's load (uptime), and with several rounds the medians. Loopback only; every phase
# is bounded in count and time.
#
# Settings from the environment (defaults in brackets):
#   BUILD_DIR [build]  CONNS ["1000 18000"]  ROUNDS [3]  LOAD_THREADS [4]  PARALLEL [256]
#   PAIRS_1000 [50] PINGS_1000 [50]  PAIRS_18000 [5] PINGS_18000 [5]  (others: PAIRS [10] PINGS [10])
#   AMOUNT [100] the gold moved by each request   TIMEOUT_SEC [300] (per phase)
#   SETTLE_MS [4000] the wait after the logins (the work that follows each login has to finish)
#   HALL_WRAP [] a command that runs the hall (a profiler); the hall's CPU figures are then the
#     wrapper's. DIRECT_WRAP [] the same for the direct RPC client (its own figures stay its own)
#   SERVER_CPUS, LOAD_CPUS [the first and the second half of the cores, with 4 cores or more]
#     the hall, and in its place the direct RPC client, run on SERVER_CPUS with one worker per
#     core; the load generator and the platform's stand-ins (devplatform, Redis) on LOAD_CPUS.
#     Both empty: nothing is pinned.
# Ports 8500 and 19090 are the hall's fixed ones: the script takes the machine's lock
# /tmp/tidedeck-fixed-ports.lock itself (waiting up to LOCK_WAIT_SEC [1800]); FIXED_PORTS_LOCKED=1
# when the caller already holds it. The load generator holds every session's connection in one
# process: CONNS + 500 must stay within the open-files limit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

lock=/tmp/tidedeck-fixed-ports.lock
if [ "${FIXED_PORTS_LOCKED:-}" != 1 ]; then
  exec env FIXED_PORTS_LOCKED=1 flock -w "${LOCK_WAIT_SEC:-1800}" "$lock" "$root/bench/request_bench.sh" "$@"
fi

BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
CONNS=${CONNS:-"1000 18000"}
ROUNDS=${ROUNDS:-3}
LOAD_THREADS=${LOAD_THREADS:-4}
PARALLEL=${PARALLEL:-256}
AMOUNT=${AMOUNT:-100}
TIMEOUT_SEC=${TIMEOUT_SEC:-300}
SETTLE_MS=${SETTLE_MS:-4000}
. "$root/bench/hall_lib.sh"

cmake --build "$BUILD_DIR" --target tidedeck devplatform session_load bench_rpc >/dev/null

check_machine request_bench $CONNS
start_platform

load_now() { awk '{print $1 "/" $2 "/" $3}' /proc/loadavg; }

# hall conns round pairs pings out: one hall, its sessions, pings and requests; the accounts'
# user ids go to $work/users-<conns>.
run_hall() {
  local conns=$1 round=$2 pairs=$3 pings=$4 out=$5
  start_hall "$work/hall-$conns-$round"
  on "$LOAD_CPUS" timeout $((TIMEOUT_SEC * 5 + 60)) "$BUILD_DIR/bench/session_load/session_load" --mode hall \
    --port "$hall_port" --conns "$conns" --pings "$pings" --pairs "$pairs" --amount "$AMOUNT" \
    --threads "$LOAD_THREADS" --connect-parallel "$PARALLEL" --latency-pings 0 --settle-ms "$SETTLE_MS" \
    --after-ms 0 --server-pid "$hall_pid" --peer-pid "$platform_pid" --accounts-file "$work/users-$conns.new" \
    --timeout-sec "$TIMEOUT_SEC" >"$out" 2>"$out.err" || true
  # Only a whole list replaces the last one (a later round's device logins find the same accounts).
  if [ -f "$work/users-$conns.new" ] && [ "$(wc -l <"$work/users-$conns.new")" -ge "$conns" ]; then
    mv "$work/users-$conns.new" "$work/users-$conns"
  fi
  stop_hall
}

# direct conns pairs out: the RPC client in the hall's place, as many calls in flight as sessions.
run_direct() {
  local conns=$1 pairs=$2 out=$3
  if [ ! -s "$work/users-$conns" ]; then echo "finished=0" >"$out"; return; fi
  on "$SERVER_CPUS" timeout $((TIMEOUT_SEC * 2 + 60)) ${DIRECT_WRAP:-} "$BUILD_DIR/bench/rpc/bench_rpc" money \
    --users "$work/users-$conns" --inflight "$conns" --pairs "$pairs" --amount "$AMOUNT" --seconds "$TIMEOUT_SEC" \
    --peer-pid "$platform_pid" >"$out" 2>"$out.err" || true
}

summary="$work/summary"
for conns in $CONNS; do
  pairs_var="PAIRS_$conns" pings_var="PINGS_$conns"
  pairs=${!pairs_var:-${PAIRS:-$([ "$conns" = 1000 ] && echo 50 || { [ "$conns" = 18000 ] && echo 5 || echo 10; })}}
  pings=${!pings_var:-${PINGS:-$([ "$conns" = 1000 ] && echo 50 || { [ "$conns" = 18000 ] && echo 5 || echo 10; })}}
  for round in $(seq "$ROUNDS"); do
    h="$work/hall-$conns-$round.txt" d="$work/direct-$conns-$round.txt"
    load_before=$(load_now)
    # The direct client needs the accounts the first hall run makes; later rounds alternate
    # the order, so that a change in the machine's load falls on both sides alike.
    if [ $((round % 2)) -eq 0 ] && [ -s "$work/users-$conns" ]; then
      run_direct "$conns" "$pairs" "$d"
      run_hall "$conns" "$round" "$pairs" "$pings" "$h"
      order="direct first"
    else
      run_hall "$conns" "$round" "$pairs" "$pings" "$h"
      run_direct "$conns" "$pairs" "$d"
      order="hall first"
    fi
    load_after=$(load_now)
    echo "round $round at $conns sessions, $pairs bankIn/bankOut pairs and $pings pings each ($order;" \
      "load average before $load_before, after $load_after; hall and direct client on cpus ${SERVER_CPUS:-any}," \
      "load and platform on ${LOAD_CPUS:-any})"
    printf '  %-22s %8s %10s %9s %9s %9s %8s %13s %13s\n' path sessions "per s" "p50 ms" "p99 ms" "max ms" errors \
      "CPU s/1k" "platform s/1k"
    printf '  %-22s %8s %10s %9s %9s %9s %8s %13s %13s\n' "hall bankIn/bankOut" "$(get conns "$h")" \
      "$(get req_throughput_s "$h")" "$(ms req_p50_us "$h")" "$(ms req_p99_us "$h")" "$(ms req_max_us "$h")" \
      "$(( $(num open_failed "$h") + $(num req_warm_failed "$h") + $(num req_errors "$h") + $(num req_refused "$h") ))" \
      "$(get req_cpu_s_per_k "$h")" "$(get req_peer_cpu_s_per_k "$h")"
    printf '  %-22s %8s %10s %9s %9s %9s %8s %13s %13s\n' "direct RPC BankIn/Out" "$(get inflight "$d")" \
      "$(get throughput_s "$d")" "$(ms p50_us "$d")" "$(ms p99_us "$d")" "$(ms max_us "$d")" \
      "$(( $(num errors "$d") + $(num refused "$d") ))" "$(get cpu_s_per_k "$d")" "$(get peer_cpu_s_per_k "$d")"
    ping_k=$(awk -v c="$(num ping_cpu_s "$h")" -v n="$(num pings "$h")" 'BEGIN { if (n > 0) printf "%.4f", c * 1000 / n }')
    printf '  %-22s %8s %10s %9s %9s %9s %8s %13s %13s\n' "hall ping" "$(get conns "$h")" \
      "$(get ping_throughput_s "$h")" "$(ms ping_p50_us "$h")" "$(ms ping_p99_us "$h")" "$(ms ping_max_us "$h")" \
      "$(num ping_errors "$h")" "$ping_k" -
    r_tp=$(ratio "$(get req_throughput_s "$h")" "$(get throughput_s "$d")")
    r_p99=$(ratio "$(get req_p99_us "$h")" "$(get p99_us "$d")")
    r_cpu=$(ratio "$(get req_cpu_s_per_k "$h")" "$(get cpu_s_per_k "$d")")
    r_ping=$(ratio "$(get req_throughput_s "$h")" "$(get ping_throughput_s "$h")")
    # The bare session round trip against the direct calls: what the hall could reach at best.
    r_ping_direct=$(ratio "$(get ping_throughput_s "$h")" "$(get throughput_s "$d")")
    echo "$conns $r_tp $r_p99 $r_cpu $r_ping $r_ping_direct" >>"$summary"
    echo "  ratios (targets: rate >= 0.8, p99 <= 1.5): hall request rate / direct RPC rate $r_tp," \
      "hall request p99 / direct RPC p99 $r_p99; hall CPU per request / direct client's $r_cpu;" \
      "hall request rate / hall ping rate $r_ping; hall ping rate / direct RPC rate $r_ping_direct"
    for f in "$h" "$d"; do
      if [ -s "$f.err" ]; then sed 's/^/  (stderr) /' "$f.err" | head -5; fi
    done
  done
done
if [ "$ROUNDS" -gt 1 ]; then
  med() { awk -v n="$1" -v c="$2" '$1 == n && $c != "n/a" {print $c}' "$summary" | sort -g |
    awk '{v[NR]=$1} END {if (NR == 0) print "n/a"; else print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
  for conns in $CONNS; do
    echo "medians of $ROUNDS rounds at $conns sessions: request rate / direct RPC $(med "$conns" 2)," \
      "p99 / direct RPC $(med "$conns" 3), CPU per request / direct client $(med "$conns" 4)," \
      "request rate / ping rate $(med "$conns" 5), ping rate / direct RPC $(med "$conns" 6)"
  done
fi
