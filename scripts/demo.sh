#!/usr/bin/env bash
# The main job, end to end: installs what is missing, builds, starts a
# simulated LumiBar LB-60 with firmware 1.50 and settings of its own, updates
# it with the built-in image "LB60 2.00" through `morvbsl update`, and shows
# that it now reports "LB60 2.00", "Code Good!" and the same settings.
#   scripts/demo.sh            the command-line updater
#   scripts/demo.sh --window   the window instead (under Xvfb when there is no display)
set -euo pipefail
cd "$(dirname "$0")/.."

window=false
[ "${1:-}" = "--window" ] && window=true

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(morvsim morvbsl)
$window && targets+=(morvbsl-gui)
cmake --build build -j2 --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvbsl-demo.XXXXXX")
port="$work/lb60"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build/sim/morvsim --type 8 --version 1.50 --state "$work/lb60.state" --link "$port" \
  --set "loc=48.85 2.35 Field 7" --set "x=0.93" --set "ext=1.07" --set "adccal=1.0021 -0.0013" \
  --transcript "$work/transcript.txt" >"$work/morvsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
[ -e "$port" ] || { cat "$work/morvsim.out"; echo "the simulator did not start" >&2; exit 1; }

# The settings as the instrument reports them, without the empty ones.
settings() { build/cli/morvbsl settings --port "$port" | tr -d '\r' | grep -v '=""$'; }

echo "== The instrument before the update"
build/cli/morvbsl identify --port "$port" | grep -E '^(Instrument|Firmware|Post):'
settings | tee "$work/before.txt"

echo
if $window; then
  echo "== The window: choose \"$port\" in the port list and press Start"
  run=(env MORVBSL_EXTRA_PORTS="$port" build/app/morvbsl-gui)
  if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a "${run[@]}"); fi
  "${run[@]}"
else
  echo "== morvbsl update --port $port --yes"
  build/cli/morvbsl update --port "$port" --yes
fi

echo
echo "== The instrument after the update"
build/cli/morvbsl identify --port "$port" | grep -E '^(Instrument|Firmware|Post):'
settings | tee "$work/after.txt"
echo
# Settings that the new firmware adds may appear; none of the old ones may change.
if lost=$(grep -Fxv -f "$work/after.txt" "$work/before.txt"); then
  echo "These settings did not survive the update:" >&2
  echo "$lost" >&2
  exit 1
fi
echo "Every setting is as it was before the update."
added=$(grep -Fxv -f "$work/before.txt" "$work/after.txt" || true)
[ -z "$added" ] || echo "New with this firmware: $(echo "$added" | tr '\n' ' ')"
