#!/usr/bin/env bash
# Builds the release packages of both targets, from clean release builds without tests, into
# build/release/:
#   kestrane_<version>_amd64.deb      Linux package (/usr: libraries, header, kestrane.pc, guide)
#   Kestrane-<version>-Linux.tar.gz   the same files, to unpack anywhere
#   Kestrane-<version>-win32.zip      Kestrane.dll, Vastrel.dll, kestrane.h, Kestrane.def,
#                                     libKestrane.dll.a, Kestrane.lib, README.md,
#                                     integration.md, examples
#   Kestrane-<version>-win64.zip      the same for 64-bit hosts (x64 DLLs and import libraries,
#                                     the .def without stdcall decorations)
#   scripts/release.sh [linux|win32|win64]  one target only
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
targets=${1:-linux win32 win64}
"$root/scripts/install-deps.sh"
out="$root/build/release"
mkdir -p "$out"
for target in $targets; do
    dir="$root/build/release-$target"
    args=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF)
    case "$target" in
        linux) args+=(-DCMAKE_INSTALL_PREFIX=/usr) generators="DEB;TGZ" ;;
        win32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") generators=ZIP ;;
        win64) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake") generators=ZIP ;;
        *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    echo "=== release: $target"
    cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" -- --no-print-directory >/dev/null
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -G "$generators" >/dev/null)
    find "$dir/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp -f {} "$out/" \; -exec basename {} \;
done
echo "packages in $out"
