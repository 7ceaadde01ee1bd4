#!/usr/bin/env bash
# Sets up, builds and runs a hall on this machine: a Redis server, the local platform
# (tools/devplatform: Consul agent and the platform's services on loopback) and the hall,
# each started from a run directory ($RUN_DIR, default build/run). Ctrl-C stops all three.
#
#   HALL_PORT   player WebSocket port (default 8100; the monitor port is HALL_PORT + 100)
#   REDIS_PORT  Redis port (default 6379)
#   RUN_DIR     run directory (default $BUILD_DIR/run); BUILD_DIR as for build.sh
# Arguments are passed on to the hall.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
RUN_DIR=${RUN_DIR:-$BUILD_DIR/run}
HALL_PORT=${HALL_PORT:-8100}
REDIS_PORT=${REDIS_PORT:-6379}
CONSUL_PORT=8500  # the hall always asks the Consul agent on localhost:8500

"$root/scripts/setup.sh"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target tidedeck devplatform

. "$root/scripts/lib.sh"
for p in "$REDIS_PORT" "$CONSUL_PORT" "$HALL_PORT" $((HALL_PORT + 100)) 19090; do
  if port_busy "$p"; then
    echo "run.sh: port $p on 127.0.0.1 is in use; stop what holds it (or set HALL_PORT / REDIS_PORT)" >&2
    exit 1
  fi
done

mkdir -p "$RUN_DIR/redis" "$RUN_DIR/hall/tideconf" "$RUN_DIR/hall/log/tidedeck"
pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --dir "$RUN_DIR/redis" --save "" --appendonly no \
  --logfile "$RUN_DIR/redis/redis.log" &
pids+=($!)
for _ in $(seq 1 100); do port_busy "$REDIS_PORT" && break; sleep 0.1; done
port_busy "$REDIS_PORT" || { echo "run.sh: redis-server did not start, see $RUN_DIR/redis/redis.log" >&2; exit 1; }

"$BUILD_DIR/tools/devplatform" --consul-port "$CONSUL_PORT" --base-path /services \
  --redis "127.0.0.1:$REDIS_PORT" --hall-config "$root/tideconf/tidedeckconfig.json" \
  --sms-inbox "$RUN_DIR/sms-inbox.txt" >"$RUN_DIR/devplatform.log" 2>&1 &
pids+=($!)
wait_for_line "$RUN_DIR/devplatform.log" "devplatform ready" "${pids[-1]}" ||
  { echo "run.sh: devplatform did not start:" >&2; cat "$RUN_DIR/devplatform.log" >&2; exit 1; }

cp "$root/tideconf/tidedeckconfig.json" "$RUN_DIR/hall/tideconf/tidedeckconfig.json"
# The prize slot's fallback settings (the platform serves the same text).
cp "$root/tideconf/tikloslot.json" "$RUN_DIR/hall/tideconf/tikloslot.json"
# The slot games' example settings and reel tables (a fresh copy each run: writes through
# "writeSlotConfig" change the copy only).
mkdir -p "$RUN_DIR/hall/slotconf"
cp "$root"/slotconf/*.json "$RUN_DIR/hall/slotconf/"
cat >"$RUN_DIR/hall/tideconf/tidedeckserver.json" <<EOF
{
  "LogLevel": "release",
  "FileLevel": "release",
  "LogPath": "log/tidedeck",
  "ServerIP": "127.0.0.1",
  "ServerPort": $HALL_PORT,
  "ChannelUrl": "127.0.0.1:$REDIS_PORT",
  "ChannelPassword": "",
  "RedisDB": 0,
  "IsChipRoom": 0,
  "TestPay": false,
  "VersionID": 1,
  "ServiceBasePath": "/services",
  "TrustedProxies": ["127.0.0.1", "::1"],
  "SlotConfigAdmins": []
}
EOF

(cd "$RUN_DIR/hall" && exec "$BUILD_DIR/src/tidedeck" "$@") &
hall=$!
pids+=("$hall")
for _ in $(seq 1 300); do
  port_busy "$HALL_PORT" && break
  kill -0 "$hall" 2>/dev/null || break
  sleep 0.1
done
if ! port_busy "$HALL_PORT"; then
  status=0
  wait "$hall" || status=$?
  echo "run.sh: the hall ended (status $status) before it listened on port $HALL_PORT" >&2
  exit 1
fi

cat <<EOF

The hall is running (run directory $RUN_DIR; Ctrl-C stops it, the platform and Redis).

  WebSocket:     ws://127.0.0.1:$HALL_PORT/
  Demo account:  user id 10001, password demo123 (more in README.md, "Local platform")

Talk to it from another terminal with the interactive client (on Debian's python3-websockets):

  $root/scripts/client.py ws://127.0.0.1:$HALL_PORT/

and paste these lines one at a time (each is one message; the replies show as "< ..."):

$(grep -v '^#' "$root/scripts/demo_messages.txt" | sed 's/^/  /')

EOF

status=0
wait "$hall" || status=$?
exit "$status"
