#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds every target and runs every test
# suite. Each phase prints how long it took.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=${KESTRANE_JOBS:-$(nproc)}
# Most end-to-end cases spend their time waiting on a virtual printer, not on a processor: on
# a small machine more of them run at once than there are processors (KESTRANE_TEST_JOBS sets
# it).
test_jobs=${KESTRANE_TEST_JOBS:-$((jobs < 6 ? 6 : jobs))}
status=0
failures=()  # what failed, for the summary at the end: a long log is often read from its tail
phase_start=0
phase() {
    phase_end
    echo "=== $*"
    phase_name=$* phase_start=$(date +%s)
}
failed() {  # [what]: the phase now running failed (what: the cases or suites that did)
    status=1
    failures+=("$phase_name${1:+: $1}")
}
phase_end() {
    if [ "$phase_start" != 0 ]; then
        echo "--- $phase_name: $(($(date +%s) - phase_start)) s"
    fi
}

phase "formatting (clang-format)"
unformatted=$(cd "$root" && git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    xargs -0 clang-format --dry-run -Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
    echo "not formatted as .clang-format says (run clang-format -i on them):"
    echo "$unformatted"
    failed
fi

phase "layers (includes point down)"
"$root/scripts/check-layers.sh" || failed

phase "identifier names (clang-tidy)"
NAMING_JOBS=$jobs "$root/scripts/check-naming.sh" || failed

for build in linux asan tsan win32; do
    phase "$build: build"
    "$root/scripts/build.sh" "$build"
    phase "$build: test"
    (cd "$root" && ctest --preset "$build" -j "$test_jobs") ||
        failed "$(cut -d: -f2 "$root/build/$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
            paste -sd' ')"
done

# The 64-bit Windows build: what a 64-bit host meets, under 64-bit Wine (printing, unload,
# the dialogs) and both export tables.
phase "win64: build"
"$root/scripts/build.sh" win64
phase "win64: test"
(cd "$root" && ctest --preset win64 -j "$test_jobs" \
    -R '^(test_e2e_printing|test_e2e_unload|TPrnPropertyForm_win32_test|forms_dialog_.*|dll_exports|vastrel_dll_exports)$') ||
    failed

# The unit suites once more in a random order, twice over: a case that leans on another's
# leftovers fails here. gtest prints the seed, which --gtest_random_seed repeats.
phase "linux: unit suites shuffled"
for suite in Buffers_test EscPos_test TComposition_test TJobList_test TPrn_test Thread_test \
    TSyncHelper_test OpenComPort_test Trace_test TPrnPropertyModel_test TTestRun_test \
    TestTexts_test Gb2312_test ButtonGlyph_test PrnPropertyLayout_test FormLogic_test \
    TAnswerLedger_test AnswerWait_test TPrinterPort_test; do
    "$root/build/linux/tests/$suite" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 ||
        { echo "shuffled $suite failed"; failed "$suite"; }
done

# A packager's Release build of the 32-bit Windows target, for the file GCC 12 once warned of
# there (-Wrestrict at -O3): the same flags and warnings as errors, that file alone.
phase "win32: Release flags on the soak ledger"
i686-w64-mingw32-g++ -std=c++20 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -Werror \
    -I"$root/tests/soak" -I"$root/tools/hostkit" -I"$root/include" -I"$root/src" \
    -c "$root/tests/soak/Ledger.cpp" -o /dev/null || failed

phase "linux: benchmarks (short run)"
"$root/scripts/bench.sh" --short || failed
phase "release packages: build, install, host against pkg-config"
"$root/scripts/check-package.sh" || failed
phase "fuzzing (short run: 20 s a target)"
bash "$root/scripts/fuzz.sh" 20 || failed
phase_end
if [ $status != 0 ]; then
    echo "test-all: FAILED"
    printf '  %s\n' "${failures[@]}"
fi
exit $status
