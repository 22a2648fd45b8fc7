#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour build in build-asan/
# Extra arguments after -- go to ctest (for example: -- -L comm).
# The plain run without such arguments also cross-builds for Windows and runs
# those tests under Wine (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  # Line tables are all a sanitizer's report needs; full debug information
  # made this build a third slower.
  flags+=(-DMORV_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  shift
fi
[ "${1:-}" = "--" ] && shift
[ "${CI:-}" = "true" ] && flags+=(-DMORV_WERROR=ON)

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
cmake --build "$build" -j2
ctest --test-dir "$build" -j2 --output-on-failure "$@"
if [ "$build" = build ] && [ $# -eq 0 ]; then
  scripts/build-windows.sh
fi
