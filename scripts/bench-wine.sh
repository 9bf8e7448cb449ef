#!/usr/bin/env bash
# bench-wine.sh [TICKETS]: the wake-up benchmark of the Windows build under Wine, beside
# native virtual printers (COM1 on a serial line, COM2 on loopback TCP). Builds build/win32
# first. Prints its table; figures are reported, never judged fatal.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" win32 >/dev/null
build=$root/build/win32
KESTRANE_TCP_PORTS=2 exec bash "$root/tests/support/wine-printers.sh" \
    "$build/native-tools/tools/vprinter/kestrane-vprinter" "$build/wineprefix-bench" "1" "" \
    -- "$build/tests/kestrane-wakebench.exe" "${1:-10}"
