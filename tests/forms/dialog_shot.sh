#!/usr/bin/env bash
# dialog_shot.sh HOST OUTDIR: opens the dialog under Wine's X11 driver on a virtual X server of
# its own and takes two screenshots: the dialog as it opens, and after a test run on a port
# without a printer. A prefix of its own has a CJK font linked to the dialog fonts, as on a
# Chinese system. The pictures go to OUTDIR/forms-dialog-open.png and forms-dialog-after.png.
set -eu
host=$1 out=$2
if [ -z "${KESTRANE_SHOT_INNER:-}" ]; then
    export KESTRANE_SHOT_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi
export WINEPREFIX=$out/wineprefix-x11
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
(
    flock 9
    if [ ! -f "$WINEPREFIX/.kestrane-x11-ready" ]; then
        wineboot -i >/dev/null 2>&1 || true
        # The CJK font linked behind the dialog fonts, as on a Chinese system; smoothed text;
        # and Wine drawing the window frames itself, since no window manager runs here.
        link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
        for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2'; do
            wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' \
                /f >/dev/null 2>&1
        done
        desktop='HKCU\Control Panel\Desktop'
        wine reg add "$desktop" /v FontSmoothing /d 2 /f >/dev/null 2>&1
        wine reg add "$desktop" /v FontSmoothingType /t REG_DWORD /d 1 /f >/dev/null 2>&1
        for v in Decorated Managed; do
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v $v /d N /f >/dev/null 2>&1
        done
        wineserver -w
        touch "$WINEPREFIX/.kestrane-x11-ready"
    fi
) 9>"$out/.wineprefix-x11.lock"

work=$(mktemp -d "$out/forms-shot.XXXXXX")
trap 'timeout 30 wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
wait_for() {
    for _ in $(seq 600); do [ -e "$1" ] && return 0; sleep 0.05; done
    echo "timed out waiting for $1" >&2
    return 1
}
# COM250 has no device in this prefix: the run logs a failed initialisation at once.
wine "$host" shot 250 "Z:$work" &
pid=$!
status=0
if wait_for "$work/open.ready"; then
    sleep 0.5
    import -window root "$out/forms-dialog-open.png"
    touch "$work/open.done"
    if wait_for "$work/after.ready"; then
        sleep 0.5
        import -window root "$out/forms-dialog-after.png"
        touch "$work/after.done"
    else
        status=1
    fi
else
    status=1
fi
wait $pid || status=$?
ls -l "$out"/forms-dialog-*.png
exit $status
