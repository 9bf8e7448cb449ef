#!/usr/bin/env bash
# build.sh NAME: configures and builds one of the CMake presets (CMakePresets.json), each in
# build/NAME (release: build/release-linux):
#   linux    native, optimised with debug info
#   asan     native with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     native with ThreadSanitizer
#   win32    32-bit Windows with mingw-w64 (tests run under Wine)
#   win64    64-bit Windows with mingw-w64 (tests run under 64-bit Wine)
#   release  native release build without tests, as the packages are made
# CMake's configure output goes to the build folder's configure.log, and is shown when the
# configure fails; the build shows its own progress.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: build.sh NAME}
cd "$root"
if ! cmake --list-presets | grep -q "^  \"$name\""; then
    echo "unknown build $name; the presets are:" >&2
    cmake --list-presets >&2
    exit 2
fi
dir=$root/build/$name
if [ "$name" = release ]; then dir=$root/build/release-linux; fi
mkdir -p "$dir"
log=$dir/configure.log
if ! cmake --preset "$name" >"$log" 2>&1; then
    cat "$log" >&2
    echo "build.sh: configuring $name failed (log: $log)" >&2
    exit 1
fi
cmake --build --preset "$name" -- --no-print-directory
