#!/usr/bin/env bash
# check-guide-snippets.sh GUIDE VPRINTER INCLUDE_DIR LIBRARY_DIR
# Every code block of the integration guide and of the READMEs (README.md, the release README,
# the Python package's and the virtual printer's), taken out of the documents as they stand
# (examples/doc_snippets.py, which also fails on a block it has no entry for):
#   the complete C programs (the poll loop, the GLib loop) are compiled and run against a
#   virtual printer; the Python programs run against one; the shell snippets run with bash as
#   written, in a fresh folder with the build's virtual printer on PATH, ./host built from
#   examples/host.c, and ./python and the wheel beside them; the rest are checked to be run
#   where the table says, or are output and templates.
set -eu
guide=$1 vprinter=$2 include=$3 libdir=$4
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
vprinter=$(absolute "$vprinter") include=$(absolute "$include") libdir=$(absolute "$libdir")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
[ "$(cd "$(dirname "$guide")" && pwd)/$(basename "$guide")" = "$root/docs/integration.md" ] ||
    { echo "the guide is read from $root/docs" >&2; exit 2; }
work=$(mktemp -d /tmp/kestrane-guide.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/doc_snippets.py" "$root" "$work/snippets" >"$work/list"
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
failed=0
n=0
while read -r kind doc line file; do
    n=$((n + 1))
    what="$doc:$line ($kind)"
    started=$(date +%s)
    case "$kind" in
        c-poll | c-glib)
            extra=()
            # shellcheck disable=SC2207
            [ "$kind" = c-poll ] || extra=($(pkg-config --cflags --libs glib-2.0))
            if ! cc -Wall -Wextra -Werror -I"$include" -x c "$file" -L"$libdir" -lKestrane \
                -Wl,-rpath,"$libdir" "${extra[@]}" -o "$file.bin" ||
                ! timeout 60 bash "$here/run-with-printer.sh" "$vprinter" "Table 12" -- "$file.bin" \
                    >"$file.out" 2>&1; then
                echo "$what did not print: $(tail -3 "$file.out" 2>/dev/null)" >&2
                failed=1
                continue
            fi
            ;;
        python)
            if ! PYTHONPATH="$root/python" KESTRANE_LIBRARY="$libdir/libKestrane.so" timeout 60 \
                bash "$here/run-with-printer.sh" "$vprinter" "宫保鸡丁 x1" -- python3 "$file" \
                >"$file.out" 2>&1; then
                echo "$what did not print: $(tail -3 "$file.out")" >&2
                failed=1
                continue
            fi
            ;;
        sh)
            dir="$work/run-$n"
            mkdir -p "$dir"
            cp -r "$root/python" "$dir/python"
            rm -rf "$dir/python/tests"
            python3 "$root/python/build_wheel.py" "$dir" >/dev/null
            cc -Wall -I"$include" "$root/examples/host.c" -L"$libdir" -lKestrane \
                -Wl,-rpath,"$libdir" -o "$dir/host"
            # python3 is the system's, whose setuptools the source install names.
            mkdir -p "$dir/tmp"
            if ! (cd "$dir" && TMPDIR="$dir/tmp" PATH="$(dirname "$vprinter"):/usr/bin:$PATH" LD_LIBRARY_PATH="$libdir" \
                timeout 60 bash -e "$file") >"$file.out" 2>&1; then
                echo "$what failed: $(tail -5 "$file.out")" >&2
                failed=1
                continue
            fi
            if grep -q './host' "$file" && ! grep -qx printed "$file.out"; then
                echo "$what: the host did not print: $(tail -5 "$file.out")" >&2
                failed=1
                continue
            fi
            ;;
        *)
            echo "$what: unknown kind" >&2
            failed=1
            continue
            ;;
    esac
    echo "$what ran ($(($(date +%s) - started)) s)"
done <"$work/list"
[ "$n" -gt 0 ] || { echo "no snippets found" >&2; exit 1; }
exit $failed
