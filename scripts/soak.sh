#!/usr/bin/env bash
# soak.sh [BUILD...]: the long reliability runs on the native builds named (default: linux
# asan tsan), each build's runs after one another, the builds side by side:
#   - the seeded soak for SOAK_SECONDS (default 300) of faults; SOAK_SEED to replay a seed
#   - the scale run: 255 printers, 10,000 jobs queued up front
#   - 100 load/unload cycles with printers busy
# then the fuzz targets for FUZZ_SECONDS each (default 600; 0 skips them). Builds what it
# needs; logs go to build/<name>/reliability-*.log, the figures to the terminal.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(linux asan tsan)
soak_seconds=${SOAK_SECONDS:-300}
fuzz_seconds=${FUZZ_SECONDS:-600}
for b in "${builds[@]}"; do
    "$root/scripts/build.sh" "$b" || exit 1
done
run_build() {
    local b=$1 dir=$root/build/$1/tests rc=0
    local seed=()
    [ -n "${SOAK_SEED:-}" ] && seed=(KESTRANE_SOAK_SEED="$SOAK_SEED")
    env "${seed[@]}" KESTRANE_SOAK_SECONDS="$soak_seconds" "$dir/test_soak" \
        >"$root/build/$b/reliability-soak.log" 2>&1 || rc=1
    KESTRANE_SCALE_PRINTERS=255 KESTRANE_SCALE_JOBS=10000 KESTRANE_SCALE_SECONDS=900 \
        "$dir/test_scale" >"$root/build/$b/reliability-scale.log" 2>&1 || rc=1
    KESTRANE_UNLOAD_CYCLES=100 "$dir/test_e2e_unload" --gtest_filter=Unload.WithWorkersInFlightOverAndOver \
        >"$root/build/$b/reliability-unload.log" 2>&1 || rc=1
    return $rc
}
pids=()
for b in "${builds[@]}"; do
    run_build "$b" &
    pids+=($!)
done
status=0
for i in "${!builds[@]}"; do
    wait "${pids[$i]}" || status=1
    b=${builds[$i]}
    echo "=== $b"
    grep -hE '^(soak|scale|unload):|FAILED|Failure' "$root/build/$b"/reliability-*.log
done
if [ "$fuzz_seconds" != 0 ]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds" || status=1
fi
exit $status
