#!/usr/bin/env bash
# check-windows-zip.sh ZIP: a Windows zip as a new Windows developer meets it, from the zip
# alone, in a fresh Wine prefix:
#   - what it holds; its README names its own compiler and calling convention (i686 and
#     stdcall for win32, x86_64 and the one convention for win64), not the other zip's;
#   - the README's "Try it without a printer" steps, taken out of the README as they stand:
#     the ```sh block runs with bash in the unpacked folder (it builds the example host with
#     the mingw-w64 compiler it names), the ```bat block runs under `wine cmd` there; then the
#     host printed, the virtual printer's transcript holds the ticket, its picture page and the
#     ticket's picture exist, kestrane-test said "all printed", and its fleet view (--all)
#     listed COM1 from Vastrel.ini as ready;
#   - find_package(Kestrane) from the unpacked zip builds the CMake example, whose
#     $<TARGET_RUNTIME_DLLS> copy puts both DLLs beside host.exe, which then prints under Wine
#     from its own build folder.
# Wine's processes of the check's prefix are ended at the end (wineserver -k).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "check-windows-zip: $(basename "$zip"): $*" >&2; exit 1; }
case "$zip" in
    *-win32.zip) bits=32 cc=i686-w64-mingw32-gcc other=x86_64-w64-mingw32-gcc toolchain=i686 ;;
    *-win64.zip) bits=64 cc=x86_64-w64-mingw32-gcc other=i686-w64-mingw32-gcc toolchain=x86_64 ;;
    *) fail "neither a -win32 nor a -win64 zip" ;;
esac
work=$(mktemp -d /tmp/kestrane-zip.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && cmake -E tar xf "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'Kestrane-*')
[ -d "$top" ] || fail "no Kestrane-* folder in the zip"

expected="Kestrane.def Kestrane.dll Kestrane.lib README.md Vastrel.dll cmake/KestraneConfig.cmake cmake/KestraneConfigVersion.cmake examples/cmake/CMakeLists.txt examples/host.c examples/host.py integration.md kestrane-test.exe kestrane-vprinter.exe kestrane.h libKestrane.dll.a python/README.md python/kestrane-0.1.0-py3-none-any.whl python/kestrane/__init__.py python/kestrane/constants.py python/kestrane/library.py python/kestrane/loop.py python/kestrane/text.py python/pyproject.toml"
got=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || fail "holds: $got; expected: $expected"

readme="$top/README.md"
grep -q "for $bits-bit Windows" "$readme" || fail "the README does not say it is the $bits-bit zip"
grep -q "$cc" "$readme" || fail "the README does not name $cc"
! grep -q "$other" "$readme" || fail "the README names the other zip's compiler, $other"
if [ "$bits" = 64 ]; then
    grep -q "one calling convention" "$readme" || fail "the 64-bit README does not say x64 has one calling convention"
else
    grep -q "__stdcall" "$readme" || fail "the 32-bit README does not say stdcall"
fi

# The README's steps, as written: the first sh and bat blocks under the try-out heading.
block() { # language
    awk -v fence="^\`\`\`$1\$" '/^## Try it without a printer/ {on=1; next} /^## / {on=0}
        on && $0 ~ fence {code=1; next} code && /^```$/ {exit} code' "$readme"
}
block sh >"$work/build.sh"
block bat >"$work/try.bat"
[ -s "$work/build.sh" ] && [ -s "$work/try.bat" ] || fail "the README's try-out blocks are missing"
(cd "$top" && bash -e "$work/build.sh") >"$work/build.txt" 2>&1 ||
    fail "the README's build step failed: $(tail -5 "$work/build.txt")"
bash "$root/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
cp "$work/try.bat" "$top/try.bat"
# (Output to a file: the printer runs on in the background and holds what it inherited.)
(cd "$top" && timeout 180 wine cmd /c try.bat </dev/null >"$work/try.txt" 2>&1) ||
    fail "the README's steps failed under Wine: $(tr -d '\r' <"$work/try.txt" | tail -8)"
tr -d '\r' <"$work/try.txt" >"$work/try-lf.txt"
grep -qx printed "$work/try-lf.txt" || fail "host.exe did not print: $(tail -8 "$work/try-lf.txt")"
grep -q "Kestrane example ticket" "$top/printed.txt" || fail "the transcript lacks the ticket"
grep -q '^结果(COM1)：全部打印 all printed' "$work/try-lf.txt" ||
    fail "kestrane-test did not print its page: $(tail -5 "$work/try-lf.txt")"
grep -Eq '^COM1 +Vastrel\.ini +tcp://127\.0\.0\.1:9100 +0 就绪 ready$' "$work/try-lf.txt" ||
    fail "kestrane-test --all did not list COM1 as ready: $(tail -5 "$work/try-lf.txt")"
[ -f "$top/pictures/index.html" ] && [ -f "$top/pictures/ticket-0001.svg" ] ||
    fail "no picture page or ticket picture in pictures/"
grep -q '<h3>Ticket 1</h3>' "$top/pictures/index.html" || fail "the picture page lacks Ticket 1"
# One text element per character, as the printer puts them in their columns.
grep -q '>桌</text>' "$top/pictures/ticket-0001.svg" || fail "the picture lacks the ticket's text"
wineserver -k 2>/dev/null || true

# find_package(Kestrane) with the zip's compiler; the build copies the DLLs it needs at run time.
cmake -S "$top/examples/cmake" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$top" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$toolchain.cmake" >"$work/cmake.txt" 2>&1 ||
    fail "configuring the CMake example failed: $(tail -5 "$work/cmake.txt")"
cmake --build "$work/cmake" >>"$work/cmake.txt" 2>&1 || fail "building the CMake example failed"
for dll in Kestrane.dll Vastrel.dll; do
    [ -f "$work/cmake/$dll" ] || fail "\$<TARGET_RUNTIME_DLLS> did not copy $dll beside host.exe"
done
cp "$top/Vastrel.ini" "$work/cmake/"
(cd "$work/cmake" && "$top/kestrane-vprinter.exe" --help >/dev/null 2>&1 || true)
(cd "$top" && timeout 60 wine kestrane-vprinter.exe --background --tcp 127.0.0.1:9100 \
    </dev/null >"$work/bg.txt" 2>&1) || fail "the virtual printer did not start: $(cat "$work/bg.txt")"
(cd "$work/cmake" && timeout 120 wine host.exe 1 </dev/null >"$work/cmake-run.txt" 2>&1) ||
    fail "the CMake-built host did not print: $(tr -d '\r' <"$work/cmake-run.txt" | tail -5)"
tr -d '\r' <"$work/cmake-run.txt" | grep -qx printed || fail "the CMake-built host did not print"
echo "zip checks passed: $(basename "$zip")"
