#!/usr/bin/env bash
# morvbsl.exe under Wine against the Linux simulator, through a COM port of
# the Wine prefix (a dosdevices link to the simulator's pseudo-terminal): a
# clean update, then a power cut after the vectors and the user's second run.
# Each ends with the new firmware and every setting as before.
#   morvbsl_under_wine.sh MORVSIM MORVBSL_EXE WINE
set -euo pipefail
sim=$1 exe=$2 wine=$3
: "${WINEPREFIX:?the prefix scripts/build-windows.sh makes}"
export WINEDEBUG=-all
work=$(mktemp -d)
port=COM9
link="$WINEPREFIX/dosdevices/com9"
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
data="$("$wine" winepath -u "$appdata" 2>/dev/null)/Morvane/MorvBSL"
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A LumiBar LB-60 on 1.50 with settings of its own; its state survives a power cut.
power_on() {
  "$sim" --version 1.50 --state "$work/state" --serial LB-4711 --set "loc=48.85 2.35 Field 7" \
    --set x=0.93 --set ext=1.07 "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  ln -sfn "$(head -1 "$work/sim.out")" "$link"
}
settings() { "$wine" "$exe" settings -p $port | tr -d '\r' | grep -v '^\*\*\*\*\*'; }
# Every setting that held a value before holds it still (the new firmware may
# add settings of its own).
kept() { local now; now=$(settings); while IFS= read -r line; do
  case $line in *'=""'|'') ;; *) grep -qxF "$line" <<<"$now" || { echo "lost: $line"; return 1; } ;; esac
done <<<"$before"; }
firmware() { "$wine" "$exe" identify -p $port --json | tr -d '\r' | grep -o '"firmware": *"[^"]*"'; }

rm -rf "$data"
power_on
before=$(settings) || fail "settings could not be read before the update"
echo "$before" | grep -q 'location="48.85 2.35 Field 7"' || fail "the simulator's settings: $before"

"$wine" "$exe" update -p $port --yes --json >"$work/update.jsonl" 2>&1 || fail "update exit $? $(tail -5 "$work/update.jsonl")"
tail -1 "$work/update.jsonl" | tr -d '\r' | grep -q '"result":"updated"' || fail "summary: $(tail -1 "$work/update.jsonl")"
[ "$(firmware)" = '"firmware": "LB60 2.00"' ] || fail "firmware after the update: $(firmware)"
kept || fail "settings changed by the update"
[ -z "$(ls "$data"/*.settings.txt 2>/dev/null)" ] || fail "the settings file stayed after a full restore"
echo "clean update: ok"

# A power cut after the vectors: the instrument comes back with INFO erased.
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
rm -f "$work/state"
power_on --die-at vectors
set +e
"$wine" "$exe" update -p $port --yes >"$work/first.out" 2>&1
first=$?
set -e
[ "$first" = 19 ] || fail "the cut run exited $first: $(tail -5 "$work/first.out")"
wait "$sim_pid" 2>/dev/null || true
ls "$data"/*.settings.txt >/dev/null 2>&1 || fail "no settings file kept after the cut"
power_on
"$wine" "$exe" update -p $port --yes >"$work/second.out" 2>&1 || fail "the second run exited $?: $(tail -5 "$work/second.out")"
grep -q "Unfinished Update" "$work/second.out" || fail "no notice of the unfinished update"
[ "$(firmware)" = '"firmware": "LB60 2.00"' ] || fail "firmware after the second run: $(firmware)"
kept || fail "settings lost after the second run"
echo "cut after the vectors, then a second run: ok"
