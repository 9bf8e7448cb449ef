#!/usr/bin/env bash
# check-guide-snippets.sh GUIDE VPRINTER INCLUDE_DIR LIBRARY_DIR
# The integration guide's two complete Linux programs (the poll loop and the GLib loop) are
# taken out of the guide as they stand, compiled, and run against a virtual printer.
set -eu
guide=$1 vprinter=$2 include=$3 libdir=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kestrane-guide.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The first C block after the heading.
snippet() { awk -v h="$1" '$0 == h {on=1; next} on && /^```c$/ {code=1; next} code && /^```$/ {exit} code' "$guide"; }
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
