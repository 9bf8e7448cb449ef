#!/usr/bin/env bash
# check-guide-snippets.sh GUIDE VPRINTER INCLUDE_DIR LIBRARY_DIR
# The integration guide's complete Linux programs (the poll loop, the GLib loop and the Python
# package's asyncio host) are taken out of the guide as they stand, compiled, and run against
# a virtual printer.
set -eu
guide=$1 vprinter=$2 include=$3 libdir=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrane-guide.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The first C block after the heading.
snippet() { # heading [language]
    awk -v h="$1" -v fence="^\`\`\`${2:-c}\$" \
        '$0 == h {on=1; next} on && $0 ~ fence {code=1; next} code && /^```$/ {exit} code' "$guide"
}
snippet "### A plain poll loop" >"$work/poll_host.c"
snippet "### A GLib main loop" >"$work/glib_host.c"
[ -s "$work/poll_host.c" ] && [ -s "$work/glib_host.c" ] || { echo "snippets not found" >&2; exit 1; }
cc -Wall -Wextra -Werror -I"$include" "$work/poll_host.c" -L"$libdir" -lKestrane \
    -Wl,-rpath,"$libdir" -o "$work/poll_host"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -I"$include" "$work/glib_host.c" -L"$libdir" -lKestrane \
    -Wl,-rpath,"$libdir" $(pkg-config --cflags --libs glib-2.0) -o "$work/glib_host"
for program in poll_host glib_host; do
    timeout 60 bash "$here/run-with-printer.sh" "$vprinter" "Table 12" -- "$work/$program" >/dev/null ||
        { echo "$program did not print" >&2; exit 1; }
    echo "$program printed"
done
snippet "## 10. Python: the \`kestrane\` package" python >"$work/host.py"
[ -s "$work/host.py" ] || { echo "the Python snippet was not found" >&2; exit 1; }
PYTHONPATH="$here/../python" KESTRANE_LIBRARY="$libdir/libKestrane.so" timeout 60 \
    bash "$here/run-with-printer.sh" "$vprinter" "宫保鸡丁 x1" -- python3 "$work/host.py" >/dev/null ||
    { echo "the Python snippet did not print" >&2; exit 1; }
echo "python snippet printed"
