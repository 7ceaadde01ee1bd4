#!/usr/bin/env bash
# Runs the bare Boost.Beast echo server and the echo server on network::WSServer side by
# side on loopback, at 1000 and 18000 connections, and prints their figures and the
# ratios (WSServer / bare Beast): throughput, p99 latency and RSS per idle connection.
#
# Settings from the environment (defaults in brackets):
#   BUILD_DIR [build]  SERVER_THREADS [4]  LOAD_THREADS [4]  CONNS ["1000 18000"]
#   MSGS_1000 [200] INFLIGHT_1000 [4]  MSGS_18000 [20] INFLIGHT_18000 [2]  (others: MSGS [50] INFLIGHT [2])
#   MSG_SIZE [64]  TIMEOUT_SEC [120] (per phase)  ROUNDS [3]
# Loopback figures on a shared machine vary from run to run; with several rounds the
# summary gives the median of each ratio.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
SERVER_THREADS=${SERVER_THREADS:-4}
LOAD_THREADS=${LOAD_THREADS:-4}
CONNS=${CONNS:-"1000 18000"}
MSG_SIZE=${MSG_SIZE:-64}
TIMEOUT_SEC=${TIMEOUT_SEC:-120}
ROUNDS=${ROUNDS:-3}
SERVERS=(ws_echo_beast ws_echo_tidedeck)

if [ ! -f "$BUILD_DIR/build.ninja" ]; then BUILD_DIR="$BUILD_DIR" ./scripts/build.sh >/dev/null 2>&1; fi
cmake --build "$BUILD_DIR" --target ws_load "${SERVERS[@]}" >/dev/null 2>&1

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

limit=$(ulimit -n)

# run_one server conns msgs inflight outfile
run_one() {
  local srv=$1 conns=$2 msgs=$3 inflight=$4 out=$5
  "$BUILD_DIR/bench/$srv/$srv" --threads "$SERVER_THREADS" >"$work/port" 2>"$work/server.err" &
  server_pid=$!
  local port=""
  for _ in $(seq 100); do
    port=$(awk '/^port /{print $2}' "$work/port")
    [ -n "$port" ] && break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "load_finished=0" >"$out"
  else
    timeout $((TIMEOUT_SEC * 3 + 30)) "$BUILD_DIR/bench/ws_load/ws_load" --port "$port" --conns "$conns" \
      --msgs "$msgs" --inflight "$inflight" --size "$MSG_SIZE" --threads "$LOAD_THREADS" \
      --server-pid "$server_pid" --timeout-sec "$TIMEOUT_SEC" >"$out" || true
  fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

get() { awk -F= -v k="$1" '$1 == k {print $2}' "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.2f\n", a / b }'; }
median() { sort -n | awk '{v[NR] = $1} END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-6s %-7s %-18s %10s %9s %9s %12s %12s %13s %7s\n' round conns server "msg/s" "p50 ms" "p99 ms" \
  "connect p99" "idle B/conn" "after B/conn" errors
for round in $(seq "$ROUNDS"); do
  for conns in $CONNS; do
    if [ "$limit" != unlimited ] && [ $((conns + 200)) -gt "$limit" ]; then
      echo "skipping $conns connections: open-files limit is $limit"
      continue
    fi
    msgs_var="MSGS_$conns" inflight_var="INFLIGHT_$conns"
    case $conns in
      1000) msgs=${!msgs_var:-200} inflight=${!inflight_var:-4} ;;
      18000) msgs=${!msgs_var:-20} inflight=${!inflight_var:-2} ;;
      *) msgs=${!msgs_var:-${MSGS:-50}} inflight=${!inflight_var:-${INFLIGHT:-2}} ;;
    esac
    for srv in "${SERVERS[@]}"; do
      f="$work/$round-$conns-$srv"
      run_one "$srv" "$conns" "$msgs" "$inflight" "$f"
      errors=$(( $(get connect_failed "$f" || echo 0) + $(get load_errors "$f" || echo 0) + $(get bad_echo "$f" || echo 0) ))
      [ "$(get load_finished "$f")" = 1 ] || errors="$errors+unfinished"
      printf '%-6s %-7s %-18s %10s %9.1f %9.1f %12.1f %12s %13s %7s\n' "$round" "$conns" "$srv" \
        "$(get throughput_msg_s "$f")" "$(awk -v v="$(get latency_p50_us "$f")" 'BEGIN{print v/1000}')" \
        "$(awk -v v="$(get latency_p99_us "$f")" 'BEGIN{print v/1000}')" \
        "$(awk -v v="$(get connect_p99_us "$f")" 'BEGIN{print v/1000}')" \
        "$(get rss_idle_per_conn_b "$f")" "$(get rss_after_per_conn_b "$f")" "$errors"
    done
    b="$work/$round-$conns-ws_echo_beast" t="$work/$round-$conns-ws_echo_tidedeck"
    for k in throughput_msg_s latency_p99_us rss_idle_per_conn_b rss_after_per_conn_b; do
      ratio "$(get $k "$t")" "$(get $k "$b")" >>"$work/ratio-$conns-$k"
    done
    echo "  ratios (WSServer / bare Beast): throughput $(tail -n 1 "$work/ratio-$conns-throughput_msg_s")," \
      "p99 latency $(tail -n 1 "$work/ratio-$conns-latency_p99_us")," \
      "RSS per idle connection $(tail -n 1 "$work/ratio-$conns-rss_idle_per_conn_b")," \
      "after the load $(tail -n 1 "$work/ratio-$conns-rss_after_per_conn_b")"
  done
done

echo
echo "median ratios over $ROUNDS round(s), WSServer / bare Beast (targets: throughput >= 0.9, p99 <= 1.2, idle RSS <= 1.2):"
for conns in $CONNS; do
  [ -f "$work/ratio-$conns-throughput_msg_s" ] || continue
  echo "  $conns connections: throughput $(median <"$work/ratio-$conns-throughput_msg_s")," \
    "p99 latency $(median <"$work/ratio-$conns-latency_p99_us")," \
    "RSS per idle connection $(median <"$work/ratio-$conns-rss_idle_per_conn_b")," \
    "RSS per connection after the load $(median <"$work/ratio-$conns-rss_after_per_conn_b")"
done
