#!/usr/bin/env bash
# build.sh NAME: configures and builds one of the build folders below build/:
#   linux  native, optimised with debug info
#   asan   native with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan   native with ThreadSanitizer
#   win32  32-bit Windows with mingw-w64 (tests run under Wine)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1
args=()
case "$name" in
    linux) ;;
    asan) args+=(-DKESTRANE_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug) ;;
    tsan) args+=(-DKESTRANE_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug) ;;
    win32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") ;;
    *) echo "unknown build $name" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$name" "${args[@]}" >/dev/null
cmake --build "$root/build/$name" -j "$(nproc)" -- --no-print-directory
