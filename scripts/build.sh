#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $BUILD_DIR).
#   ./scripts/build.sh
#   BUILD_DIR=build-asan ./scripts/build.sh -DTIDEDECK_SANITIZE=ON
# CMake options given here are applied on every run, to a build directory that exists too
# (CMake keeps them for the runs after). The compile jobs are as many as the memory available
# holds (BUILD_JOBS sets them).
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
. "$PWD/scripts/lib.sh"
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
fi
for option in TIDEDECK_SANITIZE TIDEDECK_TSAN; do
  if grep -q "^$option:BOOL=ON$" "$BUILD_DIR/CMakeCache.txt"; then echo "$BUILD_DIR: built with $option=ON"; fi
done
cmake --build "$BUILD_DIR" -j "$(build_jobs)"
