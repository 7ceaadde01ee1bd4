#!/usr/bin/env bash
# Sets up, builds and runs a hall on this machine: a Redis server, the local platform
# (tools/devplatform: Consul agent, the platform's services and the stand-ins of the partner
# platform and the SMS gateway, all on loopback) and the hall, each started from a run
# directory ($RUN_DIR, default build/run). Ctrl-C stops all three.
#
# The hall's server settings (tideconf/tidedeckserver.json of the run directory) are written
# anew at each start from these knobs; HALL_SETTINGS names a file of one's own instead.
#
#   HALL_PORT      player WebSocket port (default 8100; the monitor port is HALL_PORT + 100)
#   REDIS_PORT     port of the run's own Redis (default: the first free port from 6380 up, so a
#                  Redis service of the machine on 6379 is left alone)
#   LOG_LEVEL      the hall's console and file level: debug, release (default), error, fatal
#   SLOT_ADMINS    user ids, comma-separated, that may read and write the slot settings files
#                  (default 10001, the demo account; empty: nobody)
#   HALL_SETTINGS  a server settings file to use as it is (its ServerPort and ChannelUrl then
#                  give HALL_PORT and REDIS_PORT)
#   RUN_DIR        run directory (default $BUILD_DIR/run); BUILD_DIR as for build.sh
# Arguments are passed on to the hall (the simulation words: see tidedeck --help).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$root/$BUILD_DIR ;; esac
RUN_DIR=${RUN_DIR:-$BUILD_DIR/run}
LOG_LEVEL=${LOG_LEVEL:-release}
SLOT_ADMINS=${SLOT_ADMINS-10001}
CONSUL_PORT=8500  # the hall always asks the Consul agent on localhost:8500
HTTP_PORT=19090   # the hall's bare HTTP port, fixed
FIXED_PORTS_LOCK=/tmp/tidedeck-fixed-ports.lock  # held by the end-to-end tests and benchmarks

case ${LOG_LEVEL,,} in
  debug | release | error | fatal) ;;
  *) echo "run.sh: LOG_LEVEL must be debug, release, error or fatal (not \"$LOG_LEVEL\")" >&2; exit 2 ;;
esac
if ! [[ $SLOT_ADMINS =~ ^[0-9]*(,[0-9]+)*$ ]]; then
  echo "run.sh: SLOT_ADMINS must be user ids separated by commas (not \"$SLOT_ADMINS\")" >&2
  exit 2
fi

"$root/scripts/setup.sh"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
. "$root/scripts/lib.sh"
cmake --build "$BUILD_DIR" --target tidedeck devplatform -j "$(build_jobs)"

log_note="$RUN_DIR/hall/log/tidedeck (level $LOG_LEVEL)"
if [ -n "${HALL_SETTINGS:-}" ]; then
  [ -r "$HALL_SETTINGS" ] || { echo "run.sh: cannot read HALL_SETTINGS file $HALL_SETTINGS" >&2; exit 2; }
  # The hall matches keys without regard to case; its LogPath is relative to its directory.
  mapfile -t settings < <(python3 - "$HALL_SETTINGS" "$RUN_DIR/hall" <<'EOF'
import json, os, sys
s = {k.lower(): v for k, v in json.load(open(sys.argv[1])).items()}
url = str(s.get("channelurl", ""))
print(int(s.get("serverport", 0)))
print(url.rsplit(":", 1)[-1] if ":" in url else 0)
path = str(s.get("logpath", ""))
level = lambda key: str(s.get(key, "")).lower() if str(s.get(key, "")).lower() in ("release", "error", "fatal") else "debug"
levels = f"console level {level('loglevel')}, file level {level('filelevel')}"
print(f"{os.path.join(sys.argv[2], path)} ({levels})" if path else f"none: console only ({levels})")
EOF
  ) && [ "${#settings[@]}" -eq 3 ] || { echo "run.sh: $HALL_SETTINGS is no JSON settings file" >&2; exit 2; }
  HALL_PORT=${settings[0]} REDIS_PORT=${settings[1]} log_note=${settings[2]}
  # The hall ends at start without them.
  [ "$HALL_PORT" -ne 0 ] || { echo "run.sh: $HALL_SETTINGS has no ServerPort" >&2; exit 2; }
  [ "$REDIS_PORT" -ne 0 ] 2>/dev/null ||
    { echo "run.sh: $HALL_SETTINGS has no ChannelUrl with a port (host:port)" >&2; exit 2; }
else
  HALL_PORT=${HALL_PORT:-8100}
  if [ -z "${REDIS_PORT:-}" ]; then
    REDIS_PORT=6380
    while port_busy "$REDIS_PORT" && [ "$REDIS_PORT" -lt 6399 ]; do REDIS_PORT=$((REDIS_PORT + 1)); done
  fi
fi

if ! flock -n "$FIXED_PORTS_LOCK" true 2>/dev/null; then
  echo "run.sh: end-to-end tests or a benchmark of this machine hold the fixed ports $CONSUL_PORT and $HTTP_PORT" \
    "(lock $FIXED_PORTS_LOCK); start again when they have ended" >&2
  exit 1
fi
busy() {
  echo "run.sh: port $1 on 127.0.0.1 is in use ($2); $3" >&2
  echo "        see what holds it with: ss -ltnp 'sport = :$1'" >&2
  exit 1
}
port_busy "$REDIS_PORT" && busy "$REDIS_PORT" "Redis" "set REDIS_PORT to a free port"
port_busy "$CONSUL_PORT" && busy "$CONSUL_PORT" "the platform's Consul agent, fixed" \
  "stop what holds it: another run.sh, end-to-end tests or a Consul agent of this machine"
port_busy "$HTTP_PORT" && busy "$HTTP_PORT" "the hall's bare HTTP port, fixed" \
  "stop what holds it: another run.sh or hall, or end-to-end tests"
port_busy "$HALL_PORT" && busy "$HALL_PORT" "the hall's WebSocket port" "set HALL_PORT to another port"
port_busy $((HALL_PORT + 100)) && busy $((HALL_PORT + 100)) "the hall's monitor port, HALL_PORT + 100" \
  "set HALL_PORT to another port"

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
# The partner platform stand-in, on loopback: the hall's partner calls go there.
partner=$(sed -n 's/^devplatform ready .* partner=\([^ ]*\).*/\1/p' "$RUN_DIR/devplatform.log")

cp "$root/tideconf/tidedeckconfig.json" "$RUN_DIR/hall/tideconf/tidedeckconfig.json"
# The prize slot's fallback settings (the platform serves the same text).
cp "$root/tideconf/tikloslot.json" "$RUN_DIR/hall/tideconf/tikloslot.json"
# The slot games' example settings and reel tables (a fresh copy each run: writes through
# "writeSlotConfig" change the copy only).
mkdir -p "$RUN_DIR/hall/slotconf"
cp "$root"/slotconf/*.json "$RUN_DIR/hall/slotconf/"
if [ -n "${HALL_SETTINGS:-}" ]; then
  cp "$HALL_SETTINGS" "$RUN_DIR/hall/tideconf/tidedeckserver.json"
else
  cat >"$RUN_DIR/hall/tideconf/tidedeckserver.json" <<EOF
{
  "LogLevel": "$LOG_LEVEL",
  "FileLevel": "$LOG_LEVEL",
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
  "PartnerApiBase": "$partner",
  "ChatRoomGameIcon": "${partner}static/hall-icon.png",
  "TrustedProxies": ["127.0.0.1", "::1"],
  "SlotConfigAdmins": [$SLOT_ADMINS]
}
EOF
fi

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

  WebSocket:     ws://127.0.0.1:$HALL_PORT/   (monitor http://127.0.0.1:$((HALL_PORT + 100))/)
  Demo account:  user id 10001, password demo123 (more in README.md, "Local platform")
  Redis:         127.0.0.1:$REDIS_PORT; log files: $log_note

Talk to it from another terminal with the interactive client (on Debian's python3-websockets):

  $root/scripts/client.py ws://127.0.0.1:$HALL_PORT/

and paste these lines one at a time (each is one message; the replies show as "< ..."):

$(grep -v '^#' "$root/scripts/demo_messages.txt" | sed 's/^/  /')

EOF

status=0
wait "$hall" || status=$?
exit "$status"
