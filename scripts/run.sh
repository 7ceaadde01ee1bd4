#!/usr/bin/env bash
# Sets up, builds and runs the hall.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/src/tidedeck "$@"
