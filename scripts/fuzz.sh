#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for FUZZ_SECONDS.
# Fails on a crash, a leak or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
shopt -s nullglob
targets=(fuzz/*_fuzz.cpp)
[ ${#targets[@]} -eq 0 ] && exit 0
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTIDEDECK_FUZZ=ON -DTIDEDECK_TESTS=OFF -DTIDEDECK_BENCH=OFF >/dev/null
fi
names=()
for t in "${targets[@]}"; do names+=("$(basename "$t" .cpp)"); done
. "$PWD/scripts/lib.sh"
cmake --build "$FUZZ_DIR" --target "${names[@]}" -j "$(build_jobs)"
status=0
for n in "${names[@]}"; do
  corpus="$FUZZ_DIR/corpus/$n"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$n" ] && seeds=("fuzz/seeds/$n")
  echo "fuzzing $n for ${FUZZ_SECONDS}s"
  if ! "$FUZZ_DIR/fuzz/$n" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" "${seeds[@]}" \
       >"$FUZZ_DIR/$n.log" 2>&1; then
    echo "fuzz target $n failed:"; tail -n 60 "$FUZZ_DIR/$n.log"; status=1
  else
    echo "fuzz target $n: clean ($(ls "$corpus" | wc -l) corpus entries)"
  fi
done
exit $status
