#!/usr/bin/env bash
# wine-printers.sh VPRINTER PREFIX "PORTS" "MISSING" -- PROGRAM ARGS...
# Starts a native virtual printer for every COM number in PORTS, maps it as COMn in the Wine
# prefix PREFIX, maps every number in MISSING onto nothing, runs the Windows PROGRAM under Wine
# with KESTRANE_RIG_DIR naming the printers' folder, and stops the printers afterwards.
# KESTRANE_TCP_PORTS, if set, names COM numbers whose printers are network printers: each is
# started on loopback TCP (an ephemeral port) and VASTREL_COMn=tcp://127.0.0.1:PORT tells the
# Windows serial library where it is.
set -eu
vprinter=$1 prefix=$2 ports=$3 missing=$4
shift 4
[ "$1" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../cmake/wine-run.sh"
dir=$(mktemp -d /tmp/kestrane-wine-rig.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
export WINEPREFIX=$prefix
# Make the prefix first (once), so that dosdevices exists.
"$run" cmd /c exit >/dev/null 2>&1 || true
for n in $ports; do
    "$vprinter" --link "$WINEPREFIX/dosdevices/com$n" --control "$dir/$n.ctl" \
        --transcript "$dir/$n.txt" --raw "$dir/$n.raw" >"$dir/$n.out" </dev/null &
    pids+=($!)
done
for n in ${KESTRANE_TCP_PORTS:-}; do
    "$vprinter" --tcp 127.0.0.1:0 --control "$dir/$n.ctl" \
        --transcript "$dir/$n.txt" --raw "$dir/$n.raw" >"$dir/$n.out" </dev/null &
    pids+=($!)
done
for n in ${KESTRANE_TCP_PORTS:-}; do
    for _ in $(seq 200); do grep -q '^TCP ' "$dir/$n.out" 2>/dev/null && [ -p "$dir/$n.ctl" ] && break; sleep 0.05; done
    export "VASTREL_COM$n=tcp://$(sed -n 's/^TCP //p' "$dir/$n.out" | head -1)"
done
for n in $missing; do ln -sfn /nonexistent/kestrane-port "$WINEPREFIX/dosdevices/com$n"; done
for n in $ports; do
    for _ in $(seq 200); do [ -p "$dir/$n.ctl" ] && [ -L "$WINEPREFIX/dosdevices/com$n" ] && break; sleep 0.05; done
done
KESTRANE_RIG_DIR=$(echo "Z:$dir" | tr / '\\')
export KESTRANE_RIG_DIR
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$run" "$@"
