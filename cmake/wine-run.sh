#!/usr/bin/env bash
# Runs a Windows program under Wine in the build folder's own prefix. The prefix is made on
# first use, with the null display driver so that hidden windows and messages work without X.
# A caller that needs pixels passes a prefix of its own in WINEPREFIX.
set -eu
build=${KESTRANE_BUILD_DIR:-$PWD}
while [ ! -f "$build/CMakeCache.txt" ] && [ "$build" != / ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || build=$PWD
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
(
    flock 9
    if [ ! -f "$WINEPREFIX/.kestrane-ready" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.kestrane-ready"
    fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
