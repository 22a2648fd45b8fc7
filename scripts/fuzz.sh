#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz/) and runs
# each for a fixed time, starting from the firmware images in firmware/.
#   scripts/fuzz.sh [SECONDS]    seconds per target, default 30
# Fails when a target finds a fault; the input that shows it is left in
# build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORV_FUZZ=ON -DMORV_TESTS=OFF
cmake --build build-fuzz -j2 --target morv_fuzz_ti_txt morv_fuzz_image_name

corpus=build-fuzz/corpus
mkdir -p "$corpus/ti_txt" "$corpus/image_name"
cp firmware/"RK20 1-10.txt" firmware/"HVS4 1-05.txt" "$corpus/ti_txt/"
printf 'LB60 2-00.txt' >"$corpus/image_name/lb60"
printf '/fw/RK20-2-03 build4.txt' >"$corpus/image_name/rk20"

for target in ti_txt image_name; do
  echo "== fuzzing $target for $seconds s"
  status=0
  (cd build-fuzz && ./fuzz/morv_fuzz_$target -max_total_time="$seconds" -max_len=16384 \
    -print_final_stats=1 "corpus/$target") >"build-fuzz/$target.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|Done)" "build-fuzz/$target.log" || true
  if [ "$status" -ne 0 ]; then
    grep -E -A20 "ERROR|SUMMARY" "build-fuzz/$target.log" | head -40
    echo "fuzz target $target found a fault (see build-fuzz/$target.log)"
    exit 1
  fi
done
