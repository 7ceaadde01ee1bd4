#!/bin/sh
# Checks the systemd unit of deploy/: systemd-analyze verifies it without a word, its exposure
# (systemd-analyze security) is 3.0 or less, and it leaves /proc/sys readable (jemalloc reads
# the overcommit mode there; without it, it returns memory by remapping).
#   check_deploy_unit.sh UNIT HALL_BINARY
# The unit's ExecStart names the installed binary; the copy verified here names the built one.
set -eu
unit=$1
hall=$2
if grep -Eq '^[[:space:]]*ProcSubset[[:space:]]*=[[:space:]]*pid' "$unit"; then
  echo "$unit hides /proc/sys (ProcSubset=pid): jemalloc cannot read vm.overcommit_memory there"
  exit 1
fi
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed (scripts/setup.sh)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed "s|^ExecStart=/usr/local/bin/tidedeck|ExecStart=$hall|" "$unit" >"$tmp/tidedeck.service"
grep -q "^ExecStart=$hall\$" "$tmp/tidedeck.service" || { echo "no ExecStart=/usr/local/bin/tidedeck in $unit"; exit 1; }
if ! systemd-analyze verify "$tmp/tidedeck.service" >"$tmp/verify.txt" 2>&1 || [ -s "$tmp/verify.txt" ]; then
  echo "systemd-analyze verify $unit:"
  cat "$tmp/verify.txt"
  exit 1
fi
# --threshold is on the scale of 0 to 100: 30 is an exposure of 3.0.
if ! systemd-analyze security --offline=true --threshold=30 "$unit" >"$tmp/security.txt" 2>&1; then
  grep -E "Overall|✗" "$tmp/security.txt" || cat "$tmp/security.txt"
  exit 1
fi
grep "Overall" "$tmp/security.txt"
