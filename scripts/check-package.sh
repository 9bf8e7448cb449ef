#!/usr/bin/env bash
# The release as a host developer meets it: makes the packages (scripts/release.sh), checks
# what the Windows zip holds, installs the Linux tree to a staging prefix and the .deb into
# this machine, and each time builds the example C host with `pkg-config --cflags --libs
# kestrane` alone and prints a ticket with it on a virtual printer (VASTREL_COM1). The Python
# example runs against the installed package too. The package is removed again at the end.
# Needs root (or sudo) for dpkg.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/release.sh"
out="$root/build/release"
version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
vprinter="$root/build/release-linux/tools/vprinter/kestrane-vprinter"
run="$root/examples/run-with-printer.sh"
work=$(mktemp -d /tmp/kestrane-package.XXXXXX)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then $sudo dpkg --purge kestrane >/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

echo "=== package: Windows zip"
zip="$out/Kestrane-$version-win32.zip"
[ -f "$zip" ] || fail "no $zip"
(cd "$work" && cmake -E tar xf "$zip")
top="$work/Kestrane-$version-win32"
expected="Kestrane.def Kestrane.dll Kestrane.lib README.md Vastrel.dll examples/host.c examples/host.py integration.md kestrane.h libKestrane.dll.a"
got=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || fail "zip holds: $got; expected: $expected"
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

echo "=== package: cmake --install to a staging prefix"
stage="$work/stage"
cmake --install "$root/build/release-linux" --prefix "$stage" >/dev/null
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
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$root/examples/host.c" $(pkg-config --cflags --libs kestrane) -o "$work/host-staged"
LD_LIBRARY_PATH=$libdir bash "$run" "$vprinter" "Kestrane example ticket" -- "$work/host-staged" 1 >/dev/null
unset PKG_CONFIG_PATH

echo "=== package: dpkg -i the .deb"
deb="$out/kestrane_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
$sudo dpkg -i "$deb" >/dev/null
installed=1
dpkg -L kestrane | grep -qx '/usr/include/kestrane.h' || fail "header not installed"
dpkg -L kestrane | grep -q '/pkgconfig/kestrane.pc$' || fail "kestrane.pc not installed"
[ "$(pkg-config --modversion kestrane)" = "$version" ] || fail "pkg-config does not find kestrane $version"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$root/examples/host.c" $(pkg-config --cflags --libs kestrane) -o "$work/host"
bash "$run" "$vprinter" "Kestrane example ticket" -- "$work/host" 1 >/dev/null
# Found by the loader's own search, as a Python host finds it.
bash "$run" "$vprinter" "Kestrane Python example" -- python3 "$root/examples/host.py" 1 >/dev/null
echo "package checks passed: $(cd "$out" && ls | tr '\n' ' ')"
