#!/usr/bin/env bash
# Cross-builds the core, morvbsl.exe and the unit tests for Windows with
# mingw-w64 into build-windows/, and runs the tests under Wine: the unit tests,
# and updates of the Linux simulator through a COM port of a private Wine
# prefix. Extra arguments after -- go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = "--" ] && shift

flags=()
[ "${CI:-}" = "true" ] && flags+=(-DMORV_WERROR=ON)

scripts/install-deps.sh
# The simulator stays a Linux program: the tests under Wine talk to it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target morvsim
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMORV_SIMULATOR="$PWD/build/sim/morvsim" "${flags[@]}"
cmake --build build-windows -j2

# A prefix of our own, made once; one server for every test, so that each
# test's start costs milliseconds instead of half a second.
export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
# COM7 of the prefix is the port a test points at its simulator through the
# link wine-com7: Wine lists a port of this key in the serial-port map, but
# reads the key only when the prefix's services start, below.
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$PWD/build-windows/wine-com7" /f >/dev/null 2>&1
wineserver -w  # the server that made the prefix, or wrote the key, is on its way out
wineserver -p 2>/dev/null
# Start the prefix's own background programs now, with no test's output to
# hold open: a test's process ends, and CTest stops reading, only when none of
# them inherited its pipe.
wineboot >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build-windows -j2 --output-on-failure "$@"
