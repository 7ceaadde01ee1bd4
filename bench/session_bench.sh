#!/usr/bin/env bash
# Session-scale benchmark of the real hall: the tidedeck binary with the local platform
# (devplatform, Consul on 127.0.0.1:8500) and a Redis server, CONNS connections logged in by
# token and idle, then ping round trips with all of them connected; beside it, in the same run,
# the bare Boost.Beast echo server (bench/ws_echo_beast) under the same load without logins.
# Prints both figures and the ratios (hall / bare echo): RSS per idle session, ping throughput
# (every connection pinging) and p99 (LATENCY_CONNS of them pinging, every connection open; the
# p99 with all of them pinging is shown too: that one is the queue of a saturated closed loop
# and varies a lot from run to run); the hall's token-login rate; and the hall's RSS at start,
# after the account burst, with every session idle, at its peak and AFTER_MS after the last
# connection closed, with where that memory sits (main heap, thread arenas, other anonymous
# memory). With several rounds, the medians of the ratios at the end. Loopback only; every
# phase is bounded in time.
#
# Settings from the environment (defaults in brackets):
#   BUILD_DIR [build]  CONNS [18000]  PINGS [20]  LOAD_THREADS [4]  PARALLEL [256]
#   LATENCY_CONNS [512]  LATENCY_PINGS [400]  TIMEOUT_SEC [300] (per phase)  ROUNDS [1]
#   SETTLE_MS [8000] the wait after the logins before the idle RSS is read (the work that
#     follows each login, such as the welcome push, has to finish first)
#   AFTER_MS [25000] the wait after the last connection closed before the RSS is read again
#     (the teardown of the sessions has to finish, and the hall hands freed heap back every 10 s)
#   HALL_WRAP [] a command that runs the hall (a profiler: "heaptrack -o /tmp/hall")
#   SERVER_CPUS, LOAD_CPUS [the first and the second half of the cores, with 4 cores or more]
#     the server under test (the hall or the echo server) runs on SERVER_CPUS; the load
#     generator and the platform's stand-ins (devplatform, Redis) on LOAD_CPUS, so that the
#     two servers get the same cores to themselves. Both empty: nothing is pinned.
# Needs ports 8500 and 19090 free (the hall's fixed ports) and an open-files limit of at least
# CONNS + 500 (the load generator holds every connection).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
CONNS=${CONNS:-18000}
PINGS=${PINGS:-20}
LOAD_THREADS=${LOAD_THREADS:-4}
PARALLEL=${PARALLEL:-256}
TIMEOUT_SEC=${TIMEOUT_SEC:-300}
ROUNDS=${ROUNDS:-1}
. "$root/bench/hall_lib.sh"
server_cores=$(on "$SERVER_CPUS" nproc)
LATENCY_CONNS=${LATENCY_CONNS:-512}
LATENCY_PINGS=${LATENCY_PINGS:-400}
SETTLE_MS=${SETTLE_MS:-8000}
AFTER_MS=${AFTER_MS:-25000}

cmake --build "$BUILD_DIR" --target tidedeck devplatform session_load ws_echo_beast >/dev/null

check_machine session_bench "$CONNS"
start_platform

for round in $(seq "$ROUNDS"); do
  start_hall "$work/hall-$round"
  threads=$(awk '/^Threads:/{print $2}' "/proc/$hall_pid/status")
  on "$LOAD_CPUS" timeout $((TIMEOUT_SEC * 4 + 60)) "$BUILD_DIR/bench/session_load/session_load" --mode hall --port "$hall_port" \
    --conns "$CONNS" --pings "$PINGS" --threads "$LOAD_THREADS" --connect-parallel "$PARALLEL" \
    --latency-conns "$LATENCY_CONNS" --latency-pings "$LATENCY_PINGS" --settle-ms "$SETTLE_MS" --after-ms "$AFTER_MS" --server-pid "$hall_pid" --timeout-sec "$TIMEOUT_SEC" >"$work/hall-$round.txt" || true
  stop_hall

  # The bare echo server with as many worker threads as the hall's runtime has: two per core
  # it may run on.
  ${SERVER_CPUS:+taskset -c "$SERVER_CPUS"} "$BUILD_DIR/bench/ws_echo_beast/ws_echo_beast" --threads "$((2 * server_cores))" >"$work/echo-port" 2>"$work/echo-err" &
  echo_pid=$!
  pids+=("$echo_pid")
  echo_port=""
  for _ in $(seq 600); do
    echo_port=$(awk '/^port /{print $2}' "$work/echo-port")
    [ -n "$echo_port" ] && break
    kill -0 "$echo_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$echo_port" ]; then
    echo "session_bench: the echo server did not start:" >&2
    cat "$work/echo-err" >&2
  fi
  on "$LOAD_CPUS" timeout $((TIMEOUT_SEC * 4 + 60)) "$BUILD_DIR/bench/session_load/session_load" --mode echo --port "$echo_port" \
    --conns "$CONNS" --pings "$PINGS" --threads "$LOAD_THREADS" --connect-parallel "$PARALLEL" \
    --latency-conns "$LATENCY_CONNS" --latency-pings "$LATENCY_PINGS" --settle-ms "$SETTLE_MS" --after-ms "$AFTER_MS" --server-pid "$echo_pid" --timeout-sec "$TIMEOUT_SEC" >"$work/echo-$round.txt" || true
  kill "$echo_pid" 2>/dev/null || true
  wait "$echo_pid" 2>/dev/null || true

  h="$work/hall-$round.txt" e="$work/echo-$round.txt"
  echo "round $round: $CONNS connections, $PINGS pings each (hall: $threads threads at start;" \
    "servers on cpus ${SERVER_CPUS:-any}, load on ${LOAD_CPUS:-any})"
  printf '  %-14s %7s %8s %9s %12s %12s %12s %12s %8s\n' server conns "login/s" "ping/s" "p99 ms all" \
    "p50 ms $(get latency_conns "$h")" "p99 ms $(get latency_conns "$h")" "idle B/sess" failed
  for f in "$h" "$e"; do
    name=$([ "$f" = "$h" ] && echo tidedeck || echo ws_echo_beast)
    printf '  %-14s %7s %8s %9s %12s %12s %12s %12s %8s\n' "$name" "$(get conns "$f")" \
      "$([ "$f" = "$h" ] && get open_rate_s "$f" || echo -)" "$(get ping_throughput_s "$f")" \
      "$(ms ping_p99_us "$f")" "$(ms latency_p50_us "$f")" "$(ms latency_p99_us "$f")" \
      "$(get rss_idle_per_conn_b "$f")" "$(( $(num open_failed "$f") + $(num ping_errors "$f") ))"
  done
  r_rss=$(ratio "$(get rss_idle_per_conn_b "$h")" "$(get rss_idle_per_conn_b "$e")")
  r_tp=$(ratio "$(get ping_throughput_s "$h")" "$(get ping_throughput_s "$e")")
  r_p99=$(ratio "$(get latency_p99_us "$h")" "$(get latency_p99_us "$e")")
  r_sat=$(ratio "$(get ping_p99_us "$h")" "$(get ping_p99_us "$e")")
  echo "$r_rss $r_tp $r_p99 $r_sat" >>"$work/ratios"
  echo "  ratios (hall / bare echo; targets idle RSS <= 1.5, ping throughput >= 0.9, p99 <= 1.2):" \
    "idle RSS per session $r_rss, ping throughput $r_tp, p99 $r_p99 (all pinging: $r_sat)"
  mb() { awk -v v="$(num "$1" "$2")" 'BEGIN{printf "%.0f", v/1024}'; }
  for f in "$h" "$e"; do
    name=$([ "$f" = "$h" ] && echo tidedeck || echo ws_echo_beast)
    echo "  $name RSS MB: start $(mb rss_start_kib "$f"), before $(mb rss_before_kib "$f")," \
      "idle $(mb rss_idle_kib "$f"), peak $(mb rss_peak_kib "$f"), after close $(mb rss_after_kib "$f")" \
      "(idle / after: main heap $(mb heap_idle_kib "$f") / $(mb heap_after_kib "$f")," \
      "$(get arena_heaps_idle "$f") / $(get arena_heaps_after "$f") arena heaps $(mb arenas_idle_kib "$f") / $(mb arenas_after_kib "$f")," \
      "other anonymous $(mb anon_idle_kib "$f") / $(mb anon_after_kib "$f"))"
  done
  echo "  hall accounts made by device login: $(get accounts_made "$h") in $(get accounts_sec "$h") s;" \
    "token logins: $(get conns "$h") in $(get open_sec "$h") s, hall CPU $(get open_cpu_s "$h") s" \
    "($(get open_cpu_us_per_conn "$h") us per login)"
done
if [ "$ROUNDS" -gt 1 ]; then
  med() { awk -v c="$1" '$c != "n/a" {print $c}' "$work/ratios" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
  echo "medians of $ROUNDS rounds: idle RSS per session $(med 1), ping throughput $(med 2), p99 $(med 3)" \
    "(all pinging: $(med 4))"
fi
