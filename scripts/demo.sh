#!/usr/bin/env bash
# The main job on the built-in virtual printer: installs what is missing, builds the native
# target, and runs the demo host, which prints a few kitchen tickets and shows every host
# event as it arrives. Output (transcript, received bytes, pictures of the tickets and the
# page that lists them) lands in build/demo-out, or build/demo-out-wine for the Wine run, so
# that each run keeps the other's.
#   scripts/demo.sh            native
#   scripts/demo.sh --wine     the Windows build under Wine, on the same virtual printer
#   scripts/demo.sh --usb      native, on a virtual USB printer found by its usb:// name
#                              (output in build/demo-out-usb; needs FUSE: /dev/fuse and root)
# KESTRANE_JOBS=N limits the build to N jobs (default: one per processor).
set -eu -o pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=false
usb=false
[ "${1:-}" = --wine ] && wine=true
[ "${1:-}" = --usb ] && usb=true

say() { printf 'demo: %s\n' "$*"; }

# Configures one build folder and builds what the demo runs (the demo host, the two libraries
# and, natively, the virtual printer; none of the suites), with the build's own progress on
# the terminal.
build() {
    local name=$1 dir="$root/build/$1" targets=(kestrane-demo Kestrane Vastrel)
    shift
    [ "$name" = win32 ] || targets+=(kestrane-vprinter)
    say "configuring build/$name"
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    say "building build/$name: ${targets[*]} (the first build takes a minute)"
    if ! cmake --build "$dir" -j "${KESTRANE_JOBS:-$(nproc)}" --target "${targets[@]}" -- \
        --no-print-directory 2>&1 |
        { grep --line-buffered -E '^\[ *[0-9]+%\]|error|warning' || true; }; then
        say "build/$name failed"
        exit 1
    fi
}

say "installing what is missing (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"
build linux
if $usb; then
    out="$root/build/demo-out-usb"
    rm -rf "$out"
    say "running the demo host on a virtual USB printer; output in build/demo-out-usb"
    exec "$root/build/linux/tools/demo/kestrane-demo" --usb --out "$out"
fi
if ! $wine; then
    out="$root/build/demo-out"
    rm -rf "$out"
    say "running the demo host on a virtual printer; output in build/demo-out"
    exec "$root/build/linux/tools/demo/kestrane-demo" --out "$out"
fi
build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
out="$root/build/demo-out-wine"
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX="$root/build/win32/wineprefix-demo"
# COM5: when it starts, Wine points com1 and the next ones at the machine's real serial ports
# (/dev/ttyS0 ...), replacing a virtual printer's link there.
say "starting Wine in build/win32/wineprefix-demo (a new prefix takes a few seconds)"
"$root/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
"$root/build/linux/tools/vprinter/kestrane-vprinter" --link "$WINEPREFIX/dosdevices/com5" --daemon \
    --transcript "$out/transcript.txt" --raw "$out/received.bin" --pictures "$out/pictures" \
    >"$out/printer.out" 2>&1 &
printer=$!
stop_printer() {
    # The printer writes its picture page as it ends.
    kill "$printer" 2>/dev/null || return 0
    wait "$printer" 2>/dev/null || true
}
trap stop_printer EXIT
for _ in $(seq 100); do [ -L "$WINEPREFIX/dosdevices/com5" ] && break; sleep 0.05; done
cd "$root/build/win32/tools/demo"
cp -f "$root/build/win32/Kestrane.dll" "$root/build/win32/Vastrel.dll" .
say "running the demo host under Wine on COM5"
status=0
"$root/cmake/wine-run.sh" ./kestrane-demo.exe --port 5 | tee "$out/host.out" || status=$?
stop_printer
trap - EXIT
echo "transcript: $out/transcript.txt"
echo "pictures:   $out/pictures/index.html"
exit "$status"
