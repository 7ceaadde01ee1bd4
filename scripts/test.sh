#!/usr/bin/env bash
# Sets up, builds and runs every test: the CTest suite, then the fuzz targets for a short
# fixed time each. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
"$root/scripts/build.sh"
jobs=$(nproc)
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
"$root/scripts/fuzz.sh" || status=1
exit $status
