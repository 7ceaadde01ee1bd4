# Shell helpers of the benchmarks that run the real hall with the local platform
# (session_bench.sh, request_bench.sh); sourced, not run. The caller sets root (the repository)
# and BUILD_DIR (absolute) first.

. "$root/scripts/lib.sh"

# SERVER_CPUS and LOAD_CPUS: the first and the second half of the cores with 4 cores or more,
# unless the environment sets them (empty: nothing pinned).
cores=$(nproc)
if [ "$cores" -ge 4 ]; then
  SERVER_CPUS=${SERVER_CPUS-0-$((cores / 2 - 1))}
  LOAD_CPUS=${LOAD_CPUS-$((cores / 2))-$((cores - 1))}
else
  SERVER_CPUS=${SERVER_CPUS-} LOAD_CPUS=${LOAD_CPUS-}
fi
on() {  # cpus command...: runs the command pinned to the cpus (unpinned when empty); foreground only
  local cpus=$1
  shift
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Fields of the load generators' key=value output: get KEY FILE, num KEY FILE (0 when missing),
# ms KEY FILE (microseconds as ms), ratio A B ("n/a" when A is missing or B is 0).
get() { awk -F= -v k="$1" '$1 == k {print $2}' "$2"; }
num() { v=$(get "$1" "$2"); echo "${v:-0}"; }
ms() { awk -v v="$(num "$1" "$2")" 'BEGIN{printf "%.2f", v/1000}'; }  # ms KEY FILE: a microsecond field in ms
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b + 0 == 0) print "n/a"; else printf "%.2f\n", a / b }'; }

# name max_conns...: exits when the open-files limit cannot hold max_conns + 500 or when one of
# the hall's fixed ports (8500, 19090) is taken.
check_machine() {
  local name=$1 limit n p
  shift
  limit=$(ulimit -n)
  for n in "$@"; do
    if [ "$limit" != unlimited ] && [ $((n + 500)) -gt "$limit" ]; then
      echo "$name: open-files limit $limit is too small for $n connections" >&2
      exit 1
    fi
  done
  for p in 8500 19090; do
    if port_busy "$p"; then echo "$name: port $p on 127.0.0.1 is in use" >&2; exit 1; fi
  done
}

# The work directory ($work) and the processes started ($pids), both gone at exit.
work=$(mktemp -d)
pids=()
cleanup() {
  # A hall runs in a process group of its own (see start_hall): the group goes with it.
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A Redis server ($redis_port) and the local platform ($platform_pid, Consul on 8500) on
# LOAD_CPUS.
start_platform() {
  redis_port=$(free_port)
  mkdir -p "$work/redis"
  ${LOAD_CPUS:+taskset -c "$LOAD_CPUS"} redis-server --bind 127.0.0.1 --port "$redis_port" --dir "$work/redis" \
    --save "" --appendonly no --logfile "$work/redis/redis.log" &
  pids+=($!)
  for _ in $(seq 1 100); do port_busy "$redis_port" && break; sleep 0.1; done

  ${LOAD_CPUS:+taskset -c "$LOAD_CPUS"} "$BUILD_DIR/tools/devplatform" --consul-port 8500 --base-path /services \
    --hall-config "$root/tideconf/tidedeckconfig.json" --log-level error >"$work/devplatform.txt" 2>&1 &
  platform_pid=$!
  pids+=("$platform_pid")
  wait_for_line "$work/devplatform.txt" "devplatform ready" "$platform_pid" || { cat "$work/devplatform.txt" >&2; exit 1; }
}

# dir: the hall, logging errors only, run from dir on SERVER_CPUS (through HALL_WRAP when set)
# on a free port; sets hall_port and hall_pid and waits until the port listens. The hall and its
# wrapper get a process group of their own, so that stop_hall also ends a hall whose wrapper
# does not pass the signal on (perf stat).
start_hall() {
  local dir=$1
  hall_port=$(free_port)
  mkdir -p "$dir/tideconf"
  cp "$root/tideconf/tidedeckconfig.json" "$dir/tideconf/"
  cat >"$dir/tideconf/tidedeckserver.json" <<JSON
{"LogLevel": "error", "FileLevel": "error", "LogPath": "", "ServerIP": "127.0.0.1", "ServerPort": $hall_port,
 "ChannelUrl": "127.0.0.1:$redis_port", "IsChipRoom": 0, "VersionID": 1, "ServiceBasePath": "/services"}
JSON
  set -m
  (cd "$dir" && exec ${SERVER_CPUS:+taskset -c "$SERVER_CPUS"} ${HALL_WRAP:-} "$BUILD_DIR/src/tidedeck" >"$dir/out.txt" 2>&1) &
  hall_pid=$!
  set +m
  pids+=("$hall_pid")
  for _ in $(seq 1 300); do port_busy "$hall_port" && break; sleep 0.1; done
}

# Ends the hall of start_hall (its whole process group) and waits for it.
stop_hall() {
  kill -- "-$hall_pid" 2>/dev/null || kill "$hall_pid" 2>/dev/null || true
  wait "$hall_pid" 2>/dev/null || true
}
