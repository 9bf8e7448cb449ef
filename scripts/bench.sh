#!/usr/bin/env bash
# bench.sh [--short]: builds the native target and runs every benchmark, printing one table.
# The full run takes a few minutes (100 tickets at 9600 baud, 60 s of idle printers);
# --short scales everything down to seconds.
# bench.sh --wine [--short | TICKETS]: the wake-up benchmark of the Windows build under Wine,
# beside native virtual printers (COM1 on a serial line, COM2 on loopback TCP), over TICKETS
# tickets (10; --short: 2, as the test suite's short run). Builds build/win32 first.
# Figures are reported, never judged fatal.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
wine=0
args=()
for arg in "$@"; do
    if [ "$arg" = --wine ]; then wine=1; else args+=("$arg"); fi
done
if [ "$wine" = 0 ]; then
    "$root/scripts/build.sh" linux >/dev/null
    exec "$root/build/linux/bench/kestrane-bench" "${args[@]}"
fi
tickets=${args[0]:-10}
[ "$tickets" != --short ] || tickets=2
"$root/scripts/build.sh" win32 >/dev/null
build=$root/build/win32
KESTRANE_TCP_PORTS=2 exec bash "$root/tests/support/wine-printers.sh" \
    "$build/native-tools/tools/vprinter/kestrane-vprinter" "$build/wineprefix-bench" "1" "" \
    -- "$build/tests/kestrane-wakebench.exe" "$tickets"
