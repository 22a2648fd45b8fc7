#!/usr/bin/env bash
# morvbsl.exe's port list under Wine, where the device-setup interface lists
# nothing and the serial-port map of the registry stands in: COM7 is mapped
# through HKLM\Software\Wine\Ports (scripts/build-windows.sh) to a link that
# this test points at the simulator's pseudo-terminal. The list shows the
# mapped port with its label, a port that is only a device link shows with
# --all (the COM1-COM16 probe) and not without, and identify reaches the
# simulator through the mapping, with its log at a path outside ASCII.
#   port_list_under_wine.sh MORVSIM MORVBSL_EXE WINE
set -euo pipefail
sim=$1 exe=$2 wine=$3
: "${WINEPREFIX:?the prefix scripts/build-windows.sh makes}"
export WINEDEBUG=-all
fail() { echo "FAIL: $*" >&2; exit 1; }

mapped=$(readlink "$WINEPREFIX/dosdevices/com7" || true)
[ -n "$mapped" ] || fail "COM7 is not mapped through HKLM\\Software\\Wine\\Ports: run scripts/build-windows.sh"
probe_link="$WINEPREFIX/dosdevices/com12"
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -f "$mapped" "$probe_link"
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --version 1.50 --serial LB-4711 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty=$(head -1 "$work/sim.out")
[ -c "$pty" ] || fail "the simulator gave no pseudo-terminal: $(cat "$work/sim.out")"
ln -sfn "$pty" "$mapped"
ln -sfn "$pty" "$probe_link"

# Text: one row per port, name then label.
text=$("$wine" "$exe" ports | tr -d '\r') || fail "ports exited $?: $text"
grep -qxE 'COM7 +COM7 Communications Port' <<<"$text" || fail "COM7 missing from the list: $text"
! grep -q '^COM12 ' <<<"$text" || fail "COM12 is in no map, yet listed without --all: $text"
all=$("$wine" "$exe" ports --all | tr -d '\r') || fail "ports --all exited $?: $all"
grep -qxE 'COM12 +COM12 Communications Port' <<<"$all" || fail "the probe missed COM12: $all"

# JSON: the same row as an object.
json=$("$wine" "$exe" ports --json | tr -d '\r\n' | tr -s ' ') || fail "ports --json exited $?"
grep -qF '{ "name": "COM7", "description": "COM7 Communications Port" }' <<<"$json" || fail "JSON list: $json"

# The mapped port reaches the instrument; the log goes where --log says.
log_dir="$work/Jos$(printf '\xc3\xa9') $(printf '\xd0\x96')"
mkdir "$log_dir"
log=$("$wine" winepath -w "$log_dir" 2>/dev/null | tr -d '\r')'\identify.errors.txt'
identity=$("$wine" "$exe" identify -p COM7 --json -v --log "$log" | tr -d '\r\n' | tr -s ' ') ||
  fail "identify through COM7 exited $?: $identity"
grep -qF '"firmware": "LB60 1.50"' <<<"$identity" || fail "identify through COM7: $identity"
[ -s "$log_dir/identify.errors.txt" ] || fail "no log at the path outside ASCII: $(ls "$work")"
echo "port list and identify through COM7: ok"
