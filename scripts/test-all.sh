#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test suite.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
status=0
"$root/scripts/check-layers.sh" || status=1
for build in linux asan tsan win32; do
    echo "=== $build: build"
    "$root/scripts/build.sh" "$build"
    echo "=== $build: test"
    (cd "$root/build/$build" && ctest --output-on-failure -j "$jobs") || status=1
done
echo "=== linux: benchmarks (short run)"
"$root/scripts/bench.sh" --short || status=1
echo "=== release packages: build, install, host against pkg-config"
"$root/scripts/check-package.sh" || status=1
echo "=== fuzzing (short run: 20 s a target)"
bash "$root/scripts/fuzz.sh" 20 || status=1
exit $status
