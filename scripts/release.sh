#!/usr/bin/env bash
# Builds the release packages of both targets, from clean release builds without tests, into
# build/release/:
#   libkestrane0_<version>_amd64.deb     the libraries and the dialog module
#   libkestrane-dev_<version>_amd64.deb  header, .so links, kestrane.pc, CMake package, guide
#   kestrane-tools_<version>_amd64.deb   kestrane-test, kestrane-vprinter, man pages
#   Kestrane-<version>-Linux.tar.gz      all of it as one tree, to unpack anywhere
#   Kestrane-<version>-win32.zip      Kestrane.dll, Vastrel.dll, kestrane.h, Kestrane.def,
#                                     libKestrane.dll.a, Kestrane.lib, README.md,
#                                     integration.md, examples
#                                     and the CMake package
#   Kestrane-<version>-win64.zip      the same for 64-bit hosts (x64 DLLs and import libraries,
#                                     the .def without stdcall decorations)
#   scripts/release.sh [linux|win32|win64]  one target only
# KESTRANE_MAINTAINER (Name <address>) names the Debian packages' maintainer.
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
        linux)
            args+=(-DCMAKE_INSTALL_PREFIX=/usr) generators="DEB;TGZ"
            [ -z "${KESTRANE_MAINTAINER:-}" ] || args+=(-DKESTRANE_MAINTAINER="$KESTRANE_MAINTAINER")
            ;;
        win32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") generators=ZIP ;;
        win64) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake") generators=ZIP ;;
        *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    echo "=== release: $target"
    cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
    cmake --build "$dir" -j 6 -- --no-print-directory >/dev/null
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -G "$generators" >/dev/null)
    find "$dir/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp -f {} "$out/" \; -exec basename {} \;
done
echo "packages in $out"
