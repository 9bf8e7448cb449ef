#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with clang (build/fuzz) and runs
# each for SECONDS (default 20) on its corpus in fuzz/corpus/<target>. New inputs found go to
# build/fuzz/corpus/<target>, not into the repository; a crash stops the run with the input
# saved as build/fuzz/crash-<target>-*.
#   bash scripts/fuzz.sh              # the short run CI makes
#   bash scripts/fuzz.sh 600 joblist  # a long run of one target
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(encoder joblist vprinter_decoder)
out=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" -- --no-print-directory >/dev/null
for t in "${targets[@]}"; do
    mkdir -p "$out/corpus/$t"
    log=$out/fuzz_$t.log
    echo "=== fuzz $t: ${seconds} s"
    if ! "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
            -artifact_prefix="$out/crash-$t-" "$out/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
        tail -40 "$log"
        echo "fuzz $t: FAILED (input saved as $out/crash-$t-*)"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | tr '\n' ' '
    echo
done
