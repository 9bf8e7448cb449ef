#!/usr/bin/env bash
# cli_wine.sh WINE_RUN KESTRANE_TEST VPRINTER KESTRANE_DLL VASTREL_DLL
# kestrane-test.exe as a technician runs it on Windows, from a folder with the two DLLs and
# the Windows virtual printer beside it: without --port it starts that printer on a free
# loopback port as COM1, prints the test page and ends with "all printed" and exit 0.
set -eu
wine_run=$1 program=$2 vprinter=$3
shift 3
dir=$(mktemp -d /tmp/kestrane-cli-wine.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$vprinter" "$@" "$dir/"
status=0
(cd "$dir" && timeout 150 bash "$wine_run" ./kestrane-test.exe </dev/null >"$dir/out.txt" 2>&1) ||
    status=$?
tr -d '\r' <"$dir/out.txt" >"$dir/out-lf.txt"
cat "$dir/out-lf.txt"
[ "$status" = 0 ] || { echo "kestrane-test.exe exited with $status" >&2; exit 1; }
grep -q '^设备(COM1)：' "$dir/out-lf.txt" || { echo "no device line" >&2; exit 1; }
[ "$(tail -1 "$dir/out-lf.txt")" = "结果(COM1)：全部打印 all printed: 5 of 5 jobs printed, 0 given back" ] ||
    { echo "the verdict is not all printed" >&2; exit 1; }
