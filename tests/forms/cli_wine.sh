#!/usr/bin/env bash
# cli_wine.sh WINE_RUN KESTRANE_TEST VPRINTER KESTRANE_DLL VASTREL_DLL
# kestrane-test.exe as a technician runs it on Windows, from a folder with the two DLLs and
# the Windows virtual printer beside it: without --port it starts that printer on a free
# loopback port as COM1, prints the test page and ends with "all printed" and exit 0. Then
# the fleet view, --all: COM5 in Vastrel.ini beside Vastrel.dll names that printer started in
# the background, VASTREL_COM6 an address nobody listens on; one row each, with where it is set,
# the address and the status in words, and the exit status of the failing one (3).
set -eu
wine_run=$1 program=$2 vprinter=$3
shift 3
dir=$(mktemp -d /tmp/kestrane-cli-wine.XXXXXX)
pid=""
cleanup() {
    [ -z "$pid" ] || (cd "$dir" && bash "$wine_run" taskkill /pid "$pid" /f >/dev/null 2>&1) || true
    rm -rf "$dir"
}
trap cleanup EXIT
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

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listen=$(free_port) closed=$(free_port)
(cd "$dir" && timeout 60 bash "$wine_run" ./kestrane-vprinter.exe --background --tcp "127.0.0.1:$listen" \
    </dev/null >"$dir/bg.txt" 2>&1) || { cat "$dir/bg.txt"; echo "no background printer" >&2; exit 1; }
pid=$(tr -d '\r' <"$dir/bg.txt" | sed -n 's/.*running in the background as process \([0-9]*\).*/\1/p')
printf '[ports]\r\nCOM5=tcp://127.0.0.1:%s\r\n' "$listen" >"$dir/Vastrel.ini"
status=0
(cd "$dir" && VASTREL_COM6="tcp://127.0.0.1:$closed" timeout 150 bash "$wine_run" ./kestrane-test.exe --all \
    </dev/null >"$dir/all.txt" 2>&1) || status=$?
tr -d '\r' <"$dir/all.txt" >"$dir/all-lf.txt"
cat "$dir/all-lf.txt"
[ "$status" = 3 ] || { echo "kestrane-test.exe --all exited with $status, not 3" >&2; exit 1; }
grep -Eq "^COM5 +Vastrel.ini +tcp://127.0.0.1:$listen +0 就绪 ready$" "$dir/all-lf.txt" ||
    { echo "no ready row for COM5 from Vastrel.ini" >&2; exit 1; }
grep -Eq "^COM6 +VASTREL_COM6 +tcp://127.0.0.1:$closed +端口打不开 port cannot be opened: system error 10061 " \
    "$dir/all-lf.txt" || { echo "no refused row for COM6 from the environment" >&2; exit 1; }
[ "$(grep -c '^COM' "$dir/all-lf.txt")" = 2 ] || { echo "not two rows" >&2; exit 1; }
[ "$(tail -1 "$dir/all-lf.txt")" = "结果：1/2 台打印机可用 1 of 2 printers take jobs" ] ||
    { echo "no summary line" >&2; exit 1; }
