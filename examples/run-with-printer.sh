#!/usr/bin/env bash
# run-with-printer.sh VPRINTER EXPECT -- PROGRAM ARGS...
# Starts a virtual printer, publishes it as COM1 (VASTREL_COM1), runs PROGRAM with ARGS, stops
# the printer, and succeeds when PROGRAM did and the printer's transcript holds a line with
# EXPECT in it and a cut.
set -eu
vprinter=$1 expect=$2
shift 2
[ "$1" = -- ] && shift
dir=$(mktemp -d /tmp/kestrane-example.XXXXXX)
printer=
cleanup() {
    [ -n "$printer" ] && kill "$printer" 2>/dev/null && wait "$printer" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
"$vprinter" --link "$dir/com1" --transcript "$dir/transcript.txt" --daemon </dev/null >"$dir/printer.out" &
printer=$!
for _ in $(seq 200); do [ -L "$dir/com1" ] && break; sleep 0.05; done
export VASTREL_COM1="$dir/com1"
status=0
"$@" || status=$?
kill "$printer" && wait "$printer" 2>/dev/null || true
printer=
echo "--- transcript"
cat "$dir/transcript.txt"
[ "$status" = 0 ] || { echo "program failed: $status" >&2; exit 1; }
grep -qF -- "$expect" "$dir/transcript.txt" || { echo "not printed: $expect" >&2; exit 1; }
grep -qxF -- "--- cut ---" "$dir/transcript.txt" || { echo "no cut" >&2; exit 1; }
