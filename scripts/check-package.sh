#!/usr/bin/env bash
# The release as a host developer meets it: makes the packages (scripts/release.sh), checks
# what the Windows zip holds and builds the example host from it with the CMake package (run
# under Wine on a virtual printer), unpacks the tarball to a fresh folder, installs the Linux
# tree to a staging prefix and the three .debs into this machine (lintian first), and each
# time builds the example C host with `pkg-config --cflags --libs kestrane` alone or with
# find_package(Kestrane) and prints a ticket with it on a virtual printer (VASTREL_COM1). The
# Python example runs against the installed packages too. The packages are removed again at
# the end. Needs root (or sudo) for dpkg.
#
# The packages' maintainer comes from KESTRANE_MAINTAINER (Name <address>); the build's default
# address is on localhost, which lintian rejects, so a check without it names a stand-in.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/packages.sh"
fail() { echo "check-package: $*" >&2; exit 1; }
# With the defaults the Debian packages would carry the build's placeholder address, which
# lintian rejects: release.sh stops at once and names the variable to set.
status=0
env -u KESTRANE_MAINTAINER bash "$root/scripts/release.sh" linux >/tmp/kestrane-release-default.txt 2>&1 ||
    status=$?
[ "$status" = 2 ] && grep -q "set KESTRANE_MAINTAINER=" /tmp/kestrane-release-default.txt ||
    fail "release.sh without KESTRANE_MAINTAINER did not stop and name it (exit $status): $(cat /tmp/kestrane-release-default.txt)"
rm -f /tmp/kestrane-release-default.txt
export KESTRANE_MAINTAINER=${KESTRANE_MAINTAINER:-Kestrane Release Check <release-check@kestrane.example.com>}
# A good run shows the packages and no CPack warnings.
release_log=$(mktemp /tmp/kestrane-release.XXXXXX)
bash "$root/scripts/release.sh" 2>&1 | tee "$release_log"
[ "${PIPESTATUS[0]}" = 0 ] || { rm -f "$release_log"; fail "release.sh failed"; }
if grep -q "warned:" "$release_log"; then
    rm -f "$release_log"
    fail "release.sh printed CPack warnings"
fi
rm -f "$release_log"
out=$release_out
version=$(kestrane_version)
vprinter="$(release_dir linux)/tools/vprinter/kestrane-vprinter"
run="$root/examples/run-with-printer.sh"
work=$(mktemp -d /tmp/kestrane-package.XXXXXX)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
installed=0
# The installed packages removed again, those that depend on others first.
purge() {
    local names=() i
    for ((i = ${#debian_packages[@]} - 1; i >= 0; i--)); do names+=("${debian_packages[i]}"); done
    $sudo dpkg --purge "${names[@]}" >/dev/null
}
cleanup() {
    if [ "$installed" = 1 ]; then
        purge
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "=== package: Windows zips, each from its README in a fresh Wine prefix"
for bits in win32 win64; do
    zip="$out/Kestrane-$version-$bits.zip"
    [ -f "$zip" ] || fail "no $zip"
    started=$(date +%s)
    bash "$root/scripts/check-windows-zip.sh" "$zip"
    echo "($bits: $(($(date +%s) - started)) s)"
done
zip="$out/Kestrane-$version-win32.zip"
(cd "$work" && cmake -E tar xf "$zip")
top="$work/Kestrane-$version-win32"
# The import library resolves the stdcall names a host's compiler emits onto the undecorated
# exports, with the linker's fix-up guesses switched off.
i686-w64-mingw32-gcc -Wall -Wextra -Werror -I"$top" "$top/examples/host.c" -L"$top" -lKestrane \
    -Wl,--disable-stdcall-fixup -o "$work/host.exe"
bash "$root/examples/check-import-library.sh" "$work/host.exe" "$top/Kestrane.def" >/dev/null ||
    fail "host.exe does not import the undecorated names"
# The same for an MSVC-style toolchain: clang-cl's target, lld-link and Kestrane.lib. The
# little host binds every export and runs under Wine beside the two DLLs; its exit code is
# printer 7's status, 99.
msvc="$work/msvc"
mkdir -p "$msvc"
cp "$top/Kestrane.dll" "$top/Vastrel.dll" "$msvc/"
printf 'LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess@4\n' >"$msvc/kernel32.def"
llvm-dlltool -m i386 -d "$msvc/kernel32.def" -k -l "$msvc/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -Wall -Wextra -Werror -I"$top" \
    -c "$root/tests/msvc_host.c" -o "$msvc/host.obj"
lld-link /nologo /nodefaultlib /entry:Start /subsystem:console "$msvc/host.obj" \
    "$top/Kestrane.lib" "$msvc/kernel32.lib" /out:"$msvc/host.exe"
bash "$root/examples/check-import-library.sh" "$msvc/host.exe" "$top/Kestrane.def" >/dev/null ||
    fail "the MSVC-style host does not import the undecorated names"
status=0
# (A host Wine cannot bind would wait in Wine's debugger: the time limit ends that.)
(cd "$msvc" && WINEPREFIX="$msvc/prefix" timeout 120 bash "$root/cmake/wine-run.sh" ./host.exe) ||
    status=$?
WINEPREFIX="$msvc/prefix" wineserver -k 2>/dev/null || true
[ "$status" = 99 ] || fail "the MSVC-style host exited with $status, not 99 (printer 7's status)"

# The example C host built with pkg-config alone, printing a ticket on a virtual printer.
pkg_config_host() { # what, libdir
    local what=$1 libdir=$2
    # shellcheck disable=SC2046
    cc -Wall -Wextra -Werror "$root/examples/host.c" $(pkg-config --cflags --libs kestrane) \
        -o "$work/host-$what"
    LD_LIBRARY_PATH=$libdir bash "$run" "$vprinter" "Kestrane example ticket" -- \
        "$work/host-$what" 1 >/dev/null || fail "$what: the pkg-config host did not print"
}

build_and_run() { # what, then the environment is set for pkg-config / CMake
    local what=$1 prefix=$2 libdir=$3
    pkg_config_host "$what" "$libdir"
    cmake -S "$root/examples/cmake" -B "$work/cmake-$what" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} \
        >/dev/null
    cmake --build "$work/cmake-$what" >/dev/null
    LD_LIBRARY_PATH=$libdir bash "$run" "$vprinter" "Kestrane example ticket" -- \
        "$work/cmake-$what/host" 1 >/dev/null || fail "$what: the CMake host did not print"
}

echo "=== package: the tarball, unpacked to a fresh folder"
tarball="$out/Kestrane-$version-Linux.tar.gz"
[ -f "$tarball" ] || fail "no $tarball"
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
tree="$work/unpacked/Kestrane-$version-Linux"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$tree" -name kestrane.pc)")
[ "$PKG_CONFIG_PATH" = "$tree/lib/$(gcc -print-multiarch)/pkgconfig" ] ||
    fail "kestrane.pc is in $PKG_CONFIG_PATH"
[ -e "$(dirname "$PKG_CONFIG_PATH")/libKestraneDialog.so" ] || fail "no dialog module in the tarball"
build_and_run tarball "$tree" "$(dirname "$PKG_CONFIG_PATH")"
unset PKG_CONFIG_PATH
# The technician's test from the unpacked tree, from another folder and without any library
# path: it finds the library by its RUNPATH and the virtual printer beside itself.
readelf -d "$tree/bin/kestrane-test" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib/' ||
    fail "the tarball's kestrane-test has no \$ORIGIN-relative RUNPATH"
(cd / && env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin timeout 120 "$tree/bin/kestrane-test") \
    >"$work/tarball-test.txt" 2>&1 ||
    fail "the tarball's kestrane-test did not print: $(tail -5 "$work/tarball-test.txt")"
grep -q '全部打印 all printed' "$work/tarball-test.txt" || fail "the tarball's kestrane-test did not print"
# Its fleet view from there too: the serial library beside the driver describes the port.
status=0
(cd / && env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin VASTREL_COM9=/nonexistent/ttyX \
    "$tree/bin/kestrane-test" --all) >"$work/tarball-all.txt" 2>&1 || status=$?
[ "$status" = 3 ] && grep -Eq '^COM9 +VASTREL_COM9 +/nonexistent/ttyX +端口不存在 port missing' \
    "$work/tarball-all.txt" && ! grep -q DescribePort "$work/tarball-all.txt" ||
    fail "the tarball's kestrane-test --all (exit $status): $(cat "$work/tarball-all.txt")"

echo "=== package: cmake --install to a staging prefix"
stage="$work/stage"
cmake --install "$(release_dir linux)" --prefix "$stage" >/dev/null
pc=$(find "$stage" -name kestrane.pc)
[ -n "$pc" ] || fail "no kestrane.pc"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir kestrane)
for lib in libKestrane libVastrel; do
    [ -L "$libdir/$lib.so" ] && [ -e "$libdir/$lib.so.0" ] || fail "$lib.so / $lib.so.0 missing in $libdir"
    readelf -d "$libdir/$lib.so.0" | grep -q "SONAME.*\[$lib.so.0\]" || fail "$lib: no SONAME $lib.so.0"
done
[ -f "$stage/include/kestrane.h" ] || fail "no header"
pkg_config_host staged "$libdir"
unset PKG_CONFIG_PATH

echo "=== package: lintian and dpkg -i the three .debs"
debs=()
for name in "${debian_packages[@]}"; do
    debs+=("$(deb_file "$name")")
    [ -f "${debs[-1]}" ] || fail "no ${debs[-1]}"
done
lintian --fail-on error,warning "${debs[@]}" || fail "lintian reports errors or warnings"
# With the runtime package alone, ShowProperties opens the GTK dialog: it is still open (the
# call modal, the module loaded) some seconds later, where a missing module returns 0 at once.
$sudo dpkg -i "${debs[0]}" >/dev/null
installed=1
cat >"$work/dialog.py" <<'PY'
import ctypes, os, sys, threading, time
lib = ctypes.CDLL("libKestrane.so.0")
def watch():
    time.sleep(5)
    with open("/proc/self/maps") as maps:
        loaded = "/libKestraneDialog.so" in maps.read()
    print("dialog open" if loaded else "dialog module not loaded", flush=True)
    os._exit(0 if loaded else 1)
threading.Thread(target=watch, daemon=True).start()
print("ShowProperties returned %d" % lib.ShowProperties(0), flush=True)
sys.exit(1)
PY
NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory timeout 60 xvfb-run -a /usr/bin/python3 "$work/dialog.py" \
    >"$work/dialog.txt" 2>&1 || fail "with libkestrane0 alone: $(cat "$work/dialog.txt")"
$sudo dpkg -i "${debs[@]}" >/dev/null
dpkg -L libkestrane0 | grep -q '/libKestraneDialog.so$' || fail "dialog module not installed"
dpkg -L libkestrane-dev | grep -qx '/usr/include/kestrane.h' || fail "header not installed"
dpkg -L libkestrane-dev | grep -q '/pkgconfig/kestrane.pc$' || fail "kestrane.pc not installed"
dpkg -L libkestrane-dev | grep -q '/cmake/Kestrane/KestraneConfig.cmake$' || fail "no CMake package"
[ "$(pkg-config --modversion kestrane)" = "$version" ] || fail "pkg-config does not find kestrane $version"
for tool in kestrane-test kestrane-vprinter; do
    "$tool" --help >/dev/null 2>&1 || fail "$tool --help"
    man -w "$tool" >/dev/null 2>&1 || fail "no man page for $tool"
done
# The technician's test, as installed: it starts the installed virtual printer itself.
timeout 120 kestrane-test >"$work/kestrane-test.txt" 2>&1 ||
    fail "kestrane-test did not print its test page: $(tail -5 "$work/kestrane-test.txt")"
build_and_run deb "" ""
# The wheel the release ships, into a fresh environment that sees no system packages, offline.
/usr/bin/python3 -m venv "$work/venv-wheel"
"$work/venv-wheel/bin/pip" install --quiet --no-index "$out"/kestrane-*-py3-none-any.whl ||
    fail "the wheel does not install offline"
bash "$run" "$vprinter" "Kestrane Python example" -- "$work/venv-wheel/bin/python" \
    "$root/examples/host.py" 1 >/dev/null || fail "the Python example did not print from the wheel"
# The Python package as shipped, installed offline into a fresh environment; the library is
# found by the loader's own search.
cp -r /usr/share/doc/libkestrane-dev/python "$work/python"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/python" ||
    fail "the Python package does not install offline"
bash "$run" "$vprinter" "Kestrane Python example" -- "$work/venv/bin/python" "$root/examples/host.py" 1 \
    >/dev/null || fail "the Python example did not print"
purge
installed=0
for name in "${debian_packages[@]}"; do
    ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed || fail "$name still installed"
done
[ ! -e /usr/lib/x86_64-linux-gnu/libKestrane.so.0 ] || fail "the library is left after the purge"
echo "package checks passed: $(cd "$out" && ls | tr '\n' ' ')"
