#!/usr/bin/env bash
# serial_wine.sh WINE_RUN A:B ... PROGRAM [ARGS]: runs a Windows test program under Wine with COM
# port pairs joined back to back. Each pair is two pseudo-terminals relayed into each other by
# socat and linked into the prefix as dosdevices/comA and comB, so that what the program
# writes to COMA it reads from COMB and the other way round. The pairs reach the program as
# KESTRANE_TEST_COM_PAIRS.
set -eu
# The pairs may stand anywhere; the first other argument is the program.
wine_run=$1
shift
pairs=() args=()
for arg in "$@"; do
    if [[ $arg =~ ^[0-9]+:[0-9]+$ ]]; then pairs+=("$arg"); else args+=("$arg"); fi
done
program=${args[0]}
args=("${args[@]:1}")
build=${KESTRANE_BUILD_DIR:-$PWD}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
# The prefix must exist before ports can be linked into it.
[ -f "$WINEPREFIX/.kestrane-ready" ] || "$wine_run" cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX/dosdevices"

pids=() links=()
cleanup() {
    # Wine's server may have taken a pseudo-terminal as its controlling terminal; closing
    # the master under it would hang it up. Let it finish first.
    timeout 60 wineserver -w || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for link in "${links[@]}"; do rm -f "$link"; done
}
trap cleanup EXIT
for pair in "${pairs[@]}"; do
    a=$WINEPREFIX/dosdevices/com${pair%%:*} b=$WINEPREFIX/dosdevices/com${pair##*:}
    rm -f "$a" "$b"
    socat pty,raw,echo=0,link="$a" pty,raw,echo=0,link="$b" &
    pids+=($!) links+=("$a" "$b")
    for _ in $(seq 100); do [ -e "$a" ] && [ -e "$b" ] && break; sleep 0.05; done
    [ -e "$a" ] && [ -e "$b" ] || { echo "socat did not publish $pair" >&2; exit 1; }
    # A holder keeps both slaves open: otherwise socat reads an error from a master as soon
    # as the program closes that end, and ends the relay.
    sleep 3600 3<>"$a" 4<>"$b" &
    pids+=($!)
done
KESTRANE_TEST_COM_PAIRS="${pairs[*]}" "$wine_run" "$program" "${args[@]}"
