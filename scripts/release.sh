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
#   also kestrane-<version>-py3-none-any.whl, the Python package (pip install, offline)
# KESTRANE_MAINTAINER (Name <address>) names the Debian packages' maintainer: the linux target
# needs it (a package's maintainer is a real address, which lintian checks), and the script
# stops at once without it. The zips need none. KESTRANE_JOBS=N limits each build to N jobs.
# CPack's messages go to build/release-<target>/cpack.log; a failed cpack shows its log, a good
# one only the packages. Two lines of it are expected: the control files name maintainer
# scripts that do not exist, so that the library package has none (dpkg's ldconfig trigger
# does their work, and CPack would otherwise write scripts that call ldconfig).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/packages.sh"
targets=${*:-linux win32 win64}
for target in $targets; do
    [ "$target" = linux ] || continue
    case "${KESTRANE_MAINTAINER:-}" in
        *\ \<*@*.*\>) ;;
        "")
            echo "release.sh: the Debian packages need a maintainer: set KESTRANE_MAINTAINER='Your Name <you@your-domain>' (the build's placeholder, kestrane@localhost, fails lintian); the zips alone: scripts/release.sh win32 win64" >&2
            exit 2
            ;;
        *)
            echo "release.sh: KESTRANE_MAINTAINER='$KESTRANE_MAINTAINER' is not 'Name <address@domain>'" >&2
            exit 2
            ;;
    esac
done
"$root/scripts/install-deps.sh"
out=$release_out
mkdir -p "$out"
for target in $targets; do
    dir=$(release_dir "$target")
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
    cmake --build "$dir" -j "${KESTRANE_JOBS:-$(nproc)}" -- --no-print-directory >/dev/null
    rm -rf "$dir/packages"
    if ! (cd "$dir" && cpack -G "$generators" >"$dir/cpack.log" 2>&1); then
        cat "$dir/cpack.log" >&2
        echo "release.sh: cpack failed for $target (log: $dir/cpack.log)" >&2
        exit 1
    fi
    # Anything CPack warns of beyond the two absent maintainer scripts is shown.
    unexpected=$(awk '/Warning/ { if (block != "" && block !~ /no-maintainer-script\/post(inst|rm)/) print block; block = $0; next }
        block != "" && /^#/ { block = block "\n" $0; next }
        { if (block != "" && block !~ /no-maintainer-script\/post(inst|rm)/) print block; block = "" }
        END { if (block != "" && block !~ /no-maintainer-script\/post(inst|rm)/) print block }' "$dir/cpack.log")
    [ -z "$unexpected" ] || { echo "release.sh: cpack for $target warned:" >&2; echo "$unexpected" >&2; }
    find "$dir/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp -f {} "$out/" \; -exec basename {} \;
    # The Python wheel, built with the tools (the same file from each target: one copy).
    find "$dir/python-wheel" -maxdepth 1 -name '*.whl' -exec cp -f {} "$out/" \; \
        -exec basename {} \; 2>/dev/null || true
done
echo "packages in $out"
