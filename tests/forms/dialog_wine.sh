#!/usr/bin/env bash
# dialog_wine.sh WINE_RUN HOST VPRINTER SCENARIO PORT: runs the dialog test host under Wine
# against a virtual printer that answers as COM<PORT>. The printer runs natively, its pty
# linked into the prefix's dosdevices; its raw bytes reach the host as a Z: path.
set -eu
wine_run=$1 host=$2 vprinter=$3 scenario=$4 port=$5
build=${KESTRANE_BUILD_DIR:-$PWD}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-forms}
[ -f "$WINEPREFIX/.kestrane-ready" ] || "$wine_run" cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX/dosdevices"

work=$(mktemp -d "$build/forms-$scenario.XXXXXX")
link=$WINEPREFIX/dosdevices/com$port
vp=
cleanup() {
    # Wine's server may have the pty as its controlling terminal; the printer closes the
    # master only once the prefix's programs have ended.
    timeout 60 wineserver -w || true
    [ -n "$vp" ] && kill "$vp" 2>/dev/null && wait "$vp" 2>/dev/null || true
    rm -f "$link"
    rm -rf "$work"
}
trap cleanup EXIT
"$vprinter" --link "$link" --raw "$work/raw-bytes.bin" --transcript "$work/transcript.txt" \
    --daemon >"$work/vprinter.log" 2>&1 &
vp=$!
for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || { echo "the virtual printer did not start" >&2; cat "$work/vprinter.log" >&2; exit 1; }

status=0
"$wine_run" "$host" "$scenario" "$port" "Z:$work/raw-bytes.bin" || status=$?
echo "--- virtual printer transcript ---"
cat "$work/transcript.txt" 2>/dev/null | head -40 || true
exit $status
