# Shell helpers shared by the scripts and bench/session_bench.sh (sourced, not run).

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

# The compile jobs a build may run: as many as the memory available holds (a compiler on one
# batch of the unity build takes 0.7 GB on average and up to 2.3 GB: 1.5 GB a job), at most the
# cores and two more (ninja's own choice); BUILD_JOBS, when set, instead.
build_jobs() {
  if [ -n "${BUILD_JOBS:-}" ]; then
    echo "$BUILD_JOBS"
    return
  fi
  local avail limit used jobs most
  avail=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) * 1024))
  # A control group may allow less than the machine has.
  if [ -r /sys/fs/cgroup/memory.max ] && [ -r /sys/fs/cgroup/memory.current ]; then
    limit=$(cat /sys/fs/cgroup/memory.max)
    used=$(cat /sys/fs/cgroup/memory.current)
    if [ "$limit" != max ] && [ $((limit - used)) -lt "$avail" ]; then avail=$((limit - used)); fi
  fi
  jobs=$((avail / (1536 * 1024 * 1024)))
  most=$(($(nproc) + 2))
  [ "$jobs" -gt "$most" ] && jobs=$most
  [ "$jobs" -lt 1 ] && jobs=1
  echo "$jobs"
}
