#!/usr/bin/env bash
# The main job on the built-in virtual printer: installs what is missing, builds the native
# target, and runs the demo host, which prints a few kitchen tickets and shows every host
# event as it arrives. Output (transcript, received bytes, pictures of the tickets and the
# page that lists them) lands in build/demo-out.
#   scripts/demo.sh            native
#   scripts/demo.sh --wine     the Windows build under Wine, on the same virtual printer
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out="$root/build/demo-out"
rm -rf "$out"
if [ "${1:-}" != --wine ]; then
    "$root/scripts/build.sh" linux >/dev/null
    exec "$root/build/linux/tools/demo/kestrane-demo" --out "$out"
fi
"$root/scripts/build.sh" linux >/dev/null
"$root/scripts/build.sh" win32 >/dev/null
mkdir -p "$out"
export WINEPREFIX="$root/build/win32/wineprefix-demo"
"$root/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
"$root/build/linux/tools/vprinter/kestrane-vprinter" --link "$WINEPREFIX/dosdevices/com1" --daemon \
    --transcript "$out/transcript.txt" --raw "$out/received.bin" </dev/null >"$out/printer.out" &
printer=$!
trap 'kill $printer 2>/dev/null; wait $printer 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L "$WINEPREFIX/dosdevices/com1" ] && break; sleep 0.05; done
cd "$root/build/win32/tools/demo"
cp -f ../Kestrane.dll ../Vastrel.dll .
"$root/cmake/wine-run.sh" ./kestrane-demo.exe --port 1
echo "transcript: $out/transcript.txt"
