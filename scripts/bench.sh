#!/usr/bin/env bash
# bench.sh [--short]: builds the native target and runs every benchmark, printing one table.
# The full run takes a few minutes (100 tickets at 9600 baud, 60 s of idle printers);
# --short scales everything down to seconds. Figures are reported, never judged fatal.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" linux >/dev/null
exec "$root/build/linux/bench/kestrane-bench" "$@"
