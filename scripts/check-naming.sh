#!/usr/bin/env bash
# check-naming.sh [--fix] [PATH...]: checks the identifier scheme of .clang-tidy (types T...,
# interfaces I..., hidden fields F..., globals G..., PascalCase functions, methods and constants,
# camelCase parameters and locals) with clang-tidy's readability-identifier-naming, and fails
# on a violation.
#   scripts/check-naming.sh                      # check src/ vastrel/ tools/ tests/ bench/ fuzz/
#   scripts/check-naming.sh --fix tools tests/support
#                                                # rename what PATH declares, everywhere it is used
# Every translation unit of three configurations is parsed: the native build, the 32-bit
# Windows build (with mingw-w64's headers) and the fuzz targets, so that a declaration and
# all its uses are seen together; only names declared under PATH (default: the whole
# tree above) are reported or renamed; their uses everywhere follow along.
# --fix applies clang-tidy's own fixes, from all configurations at once, and runs clang-format
# on what changed. It leaves two kinds of names to a person: a forbidden prefix (K on a
# constant, F on a public field), since the right word is a choice, and type names, since
# clang-tidy 14 also rewrites a lambda's [this] inside a renamed class. clang-tidy 14 misses
# designated initializers ({.Name = ...}) of a renamed field: the build names them.
# Build the tree and run the suites afterwards: a renamed name may meet one that already exists.
# The check also runs scripts/check-user-text.sh: no type name may stand in a message or page.
# NAMING_JOBS sets the parallel clang-tidy runs (default 6).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0
if [ "${1:-}" = --fix ]; then
    fix=1
    shift
fi
paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(src vastrel tools tests bench fuzz)
jobs=${NAMING_JOBS:-6}
out=$root/build/naming
mkdir -p "$out"

# The compilation databases, configured only (nothing is built).
configure() {  # name, cmake arguments...
    local name=$1
    shift
    if ! cmake "$@" -B "$out/$name" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DCMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES=OFF >"$out/$name.log" 2>&1; then
        cat "$out/$name.log" >&2
        exit 2
    fi
}
configure native -S "$root"
configure win32 -S "$root" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
CC=clang CXX=clang++ configure fuzz -S "$root/fuzz"

# clang does not find mingw-w64's C++ headers by itself: hand it the ones g++ uses.
win32args=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc --extra-arg=-nostdinc++)
for dir in $(echo | i686-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
    sed -n '/#include <...> search starts/,/End of search/p' | grep '^ /'); do
    win32args+=(--extra-arg=-isystem"$(realpath "$dir")")
done

# Diagnostics only for files under the paths; a line filter of whole files.
files=$(find "${paths[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ -n "$files" ] || { echo "no sources under ${paths[*]}" >&2; exit 2; }
filter=$(printf '%s\n' $files | sed "s|^|$root/|" | jq -R '{name: .}' | jq -cs .)
# Every C++ translation unit of ours (the third-party code CMake fetched is left out).
units='^'"$root"'/(src|vastrel|tools|tests|bench|fuzz)/.*\.cpp$'

# One clang-tidy per translation unit; with --fix each writes its own file of fixes (merging
# them through run-clang-tidy's YAML round trip turns a new name "On" into "true").
run() {  # configuration, more clang-tidy arguments...
    local name=$1
    shift
    jq -r '.[].file' "$out/$name/compile_commands.json" | grep -E "$units" | sort -u |
        NAME=$name FIX=$fix OUT=$out FILTER=$filter xargs -r -P "$jobs" -I{} bash -c '
            extra=()
            [ "$FIX" = 0 ] || extra=(-export-fixes "$OUT/fixes/$NAME-$(echo "$1" | md5sum | cut -c1-12).yaml")
            clang-tidy -quiet -p "$OUT/$NAME" -line-filter "$FILTER" "${extra[@]}" "${@:2}" "$1" 2>/dev/null |
                grep --line-buffered -E "^/.*: (error|warning): " || true' _ {} "$@"
}
start=$(date +%s)
pass() {  # more clang-tidy arguments...
    (run native "$@"; run win32 "${win32args[@]}" "$@"; run fuzz "$@") | sort -u
}
if [ $fix = 1 ]; then
    # Fixes that overlap inside one line are dropped by clang-tidy: a second pass takes them.
    config=$(grep -vE 'identifier-naming\.(Class|Struct|Union|Enum|TypeAlias|Typedef)(Case|Prefix|IgnoredRegexp)' \
        .clang-tidy | grep -v '^ *#' | sed 's/UPPER_CASE/CamelCase/')
    renamed=0
    for round in 1 2 3; do
        rm -rf "$out/fixes"
        mkdir -p "$out/fixes"
        report=$(pass --config="$config")
        found=$(echo "$report" | grep -c 'readability-identifier-naming' || true)
        [ "$found" != 0 ] && [ -n "$(find "$out/fixes" -name '*.yaml' -size +0)" ] || break
        clang-apply-replacements "$out/fixes"
        renamed=$((renamed + found))
    done
    git diff --name-only -- '*.h' '*.cpp' | xargs -r clang-format -i
    echo "renamed: $renamed names in $(( $(date +%s) - start )) s; now build and run the suites"
    echo "left for a person (forbidden prefixes, types): run scripts/check-naming.sh"
    exit 0
fi
report=$(pass)
violations=$(echo "$report" | grep -c 'readability-identifier-naming' || true)
errors=$(echo "$report" | grep -v 'readability-identifier-naming' | grep -c . || true)
echo "$report" | sed "s|^$root/||" | grep . || true
echo "naming: $violations violations, $errors other errors in $(( $(date +%s) - start )) s"
# A rename must not have reached the text people read.
text=0
bash "$root/scripts/check-user-text.sh" || text=1
[ "$violations" = 0 ] && [ "$errors" = 0 ] && [ "$text" = 0 ]
