#!/usr/bin/env bash
# check-layers.sh: fails when a folder of the tree has no row in README's layout table, or when
# an #include in the library (src/, include/) or the serial library
# (vastrel/) points up the layers. Bottom up: platform (the shared <windows.h> preamble, which
# every layer may include); rtl; common, device, trace; driver; forms (which reaches the driver
# only through the public header); the library entry (src/Library*). The serial library knows
# nothing of the driver, and the driver sees only its public header (vastrel/include/, the
# layer vastrel_api), never its internals (vastrel/src/).
# The virtual printer's rooms (tools/vprinter) run one way too: session on pictures on
# decoder, with line beside them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# The allowed edges, one line per folder: the folder, then every folder its files may include.
allowed='
platform    platform
rtl         rtl platform
common      common rtl platform
trace       trace rtl platform
device      device common trace rtl vastrel_api platform
driver      driver device common trace rtl vastrel_api include platform
forms       forms include platform
entry       entry driver forms common device trace rtl include platform
include     include
vastrel_api vastrel_api
vastrel     vastrel vastrel_api platform
vp-decoder  vp-decoder platform
vp-pictures vp-pictures vp-decoder platform
vp-line     vp-line platform
vp-session  vp-session vp-line vp-pictures vp-decoder platform
'
# Single files allowed one edge more, each with its reason.
#   ShowProperties' adapter is the one export whose module sits above the driver: the dialog.
exceptions='
src/driver/Exports.cpp  src/forms/Dialog.h
'

# The layer a path (relative to the root) belongs to; empty for none of them.
layer_of() {
    case "$1" in
        src/Library*) echo entry ;;
        src/rtl/* | src/common/* | src/trace/* | src/device/* | src/driver/* | src/forms/*)
            local rest=${1#src/}
            echo "${rest%%/*}"
            ;;
        include/*) echo include ;;
        vastrel/include/*) echo vastrel_api ;;
        vastrel/*) echo vastrel ;;
        platform/*) echo platform ;;
        tools/vprinter/tests/*) ;;
        tools/vprinter/*/*)
            local room=${1#tools/vprinter/}
            echo "vp-${room%%/*}"
            ;;
    esac
}

# Where a quoted include of file resolves: beside the file, then on the include roots.
resolve() {
    local file=$1 name=$2 dir candidate
    dir=$(dirname "$file")
    for candidate in "$dir/$name" "src/$name" "include/$name" "vastrel/include/$name" \
        "platform/$name" "tools/vprinter/$name"; do
        if [ -f "$root/$candidate" ]; then
            realpath --relative-to="$root" "$root/$candidate"
            return
        fi
    done
}

may_include() {
    local from=$1 to=$2 line
    line=$(printf '%s\n' "$allowed" | awk -v f="$from" '$1 == f')
    [ -n "$line" ] && printf '%s\n' $line | tail -n +2 | grep -qx "$to"
}

failures=0
cd "$root"
while IFS= read -r file; do
    from=$(layer_of "$file")
    [ -n "$from" ] || continue
    while IFS= read -r name; do
        target=$(resolve "$file" "$name")
        if [ -z "$target" ]; then
            echo "$file: #include \"$name\" is no file of the project" >&2
            failures=$((failures + 1))
            continue
        fi
        to=$(layer_of "$target")
        if [ -z "$to" ]; then
            echo "$file: #include \"$name\" reaches outside the library ($target)" >&2
            failures=$((failures + 1))
        elif ! may_include "$from" "$to" &&
            ! printf '%s\n' "$exceptions" | awk -v f="$file" -v t="$target" \
                '$1 == f && $2 == t { found = 1 } END { exit !found }'; then
            echo "$file: #include \"$name\" points up ($from -> $to)" >&2
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- src include vastrel platform tools/vprinter | grep -E '\.(h|hpp|c|cpp)$')

# Every folder of the tree has its row in README's layout table: a row names it as `folder/`,
# or as `parent/*/` for the subfolders of one parent (fuzz/corpus/*/).
table=$(sed -n '/^## Layout/,/^## /p' "$root/README.md" | grep '^|')
unnamed=0
while IFS= read -r dir; do
    if ! grep -qF "\`$dir/\`" <<<"$table" && ! grep -qF "\`$(dirname "$dir")/*/\`" <<<"$table"; then
        echo "README.md: the layout table has no row for $dir/" >&2
        unnamed=$((unnamed + 1))
    fi
done < <(cd "$root" && git ls-files -co --exclude-standard | grep -v '^build/' | xargs -r -n1 dirname |
    grep -v '^\.$' | sort -u)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) against the layers" >&2
fi
[ "$unnamed" = 0 ] || echo "check-layers: $unnamed folder(s) missing from README's layout table" >&2
[ "$failures" = 0 ] && [ "$unnamed" = 0 ] || exit 1
echo "check-layers: every include points down or sideways within its layer; README names every folder"
