# Shell helpers shared by scripts/run.sh and bench/session_bench.sh (sourced, not run).

# True when something listens on the TCP port of 127.0.0.1.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to 60 s until a line holding $2 is in file $1; false at once when the process $3 is gone.
wait_for_line() {
  for _ in $(seq 1 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
