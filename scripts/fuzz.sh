#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz/) and runs
# each for a fixed time, starting from the firmware images in firmware/,
# settings files as the writer writes them and typical instrument answers.
#   scripts/fuzz.sh [SECONDS]    seconds per target, default 30
# Fails when a target finds a fault; the input that shows it is left in
# build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=(ti_txt image_name settings_file answer_text identification)

scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORV_FUZZ=ON -DMORV_TESTS=OFF
cmake --build build-fuzz -j2 --target "${targets[@]/#/morv_fuzz_}" morv_fuzz_settings_file_seeds

corpus=build-fuzz/corpus
for target in "${targets[@]}" ti_txt_large; do mkdir -p "$corpus/$target"; done
cp firmware/"RK20 1-10.txt" firmware/"HVS4 1-05.txt" "$corpus/ti_txt/"
printf '@1100\n31 40 00 03 B2\n@FA00\n01 02\n@FFE0\n00 11\n@FFFE\n00 F0\nq\n' >"$corpus/ti_txt/small"
# Large files: the built-in image, and awkward shapes (address records
# without line ends up to the size limit; 100000 sections of a word each).
cp firmware/"LB60 2-00.txt" "$corpus/ti_txt_large/"
{ head -c 4000000 < <(yes '@1' | tr -d '\n'); printf '\n@FFFE\n00 F0\nq\n'; } >"$corpus/ti_txt_large/records"
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "@%05X\n01 02\n", 2 * i; print "q" }' >"$corpus/ti_txt_large/sections"
printf 'LB60 2-00.txt' >"$corpus/image_name/lb60"
printf '/fw/RK20-2-03 build4.txt' >"$corpus/image_name/rk20"
build-fuzz/fuzz/morv_fuzz_settings_file_seeds "$corpus/settings_file"
for target in answer_text identification; do
  printf '\r\nRK20 1.19\r\n>' >"$corpus/$target/ver"
  printf '\rID: FIELD7 Version: 1.21 Radio: 1 Wake: 60 Resets: 4\r>' >"$corpus/$target/show"
done
printf 'get -bat\r87\r\n>' >"$corpus/answer_text/battery"
printf '\r0x1F4\r>' >"$corpus/answer_text/hex"
printf ' -2147483648 12 255 0 7\r>' >"$corpus/answer_text/numbers"
printf 'LB60 2.00' >"$corpus/identification/lb60"
printf 'HVS4 1.05' >"$corpus/identification/hvs4"

# Undefined behaviour stops the run like any other fault.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Every target reads short texts, most of its time. Firmware files are read
# whole up to the reader's 4 MiB limit, so the TI-TXT target also gets a third
# of its time with inputs that large from the start (no slow growth of the
# length), each of them slow. An input that takes more than a few seconds is
# a fault too (a reader gone quadratic).
large_seconds=$(( seconds / 3 > 5 ? seconds / 3 : 5 ))
runs=()
for target in "${targets[@]}"; do runs+=("$target $target $seconds -max_len=16384"); done
runs+=("ti_txt_large ti_txt $large_seconds -max_len=4194304 -len_control=0")
for run in "${runs[@]}"; do
  read -r name target time options <<<"$run"
  echo "== fuzzing $name for $time s"
  status=0
  (cd build-fuzz && ./fuzz/morv_fuzz_$target -max_total_time="$time" $options \
    -timeout=5 -print_final_stats=1 "corpus/$name") >"build-fuzz/$name.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|Done)" "build-fuzz/$name.log" || true
  if [ "$status" -ne 0 ]; then
    grep -E -A20 "ERROR|SUMMARY|runtime error" "build-fuzz/$name.log" | head -40
    echo "fuzz target $target found a fault (see build-fuzz/$name.log)"
    exit 1
  fi
done
