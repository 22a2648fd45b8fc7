#!/usr/bin/env bash
# The full fault sweep: every point, in parallel (the waits are idle), with a
# closing note of points, runs, unrecoverable instruments, settings lost or
# changed, false successes and the time taken. Exits 1 when a point fails.
#   scripts/fault-sweep.sh                  build, then every point
#   scripts/fault-sweep.sh --only hvs4      the points whose name holds the text
#   scripts/fault-sweep.sh --jobs 24 --keep fewer at a time; keep every point's folder
# The CTest label "faults" runs a seeded sample of the same points.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target fault_sweep
exec "$build/tests/faults/fault_sweep" "$@"
