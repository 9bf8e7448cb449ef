#!/usr/bin/env bash
# check-naming.sh [--fix] [PATH...]: checks the identifier convention of .clang-tidy (types T...,
# members F..., PascalCase functions, methods and constants, camelCase parameters and locals)
# with clang-tidy's readability-identifier-naming, and fails on a violation.
#   scripts/check-naming.sh                      # check src/ vastrel/ tools/ tests/support/
#   scripts/check-naming.sh --fix tools tests/support
#                                                # rename what PATH declares, everywhere it is used
# Every translation unit of three configurations is parsed: the native build, the 32-bit
# Windows build (with mingw-w64's headers) and the fuzz targets, so that a declaration and
# all its uses are seen together; only names declared under PATH (default: the four folders
# above) are reported or renamed. Uses in other files (tests/, bench/, fuzz/) follow along.
# --fix first drops the k of Google-style constants (kReady -> Ready) in PATH and in the files
# that use them, since clang-tidy would only capitalise it; then it collects clang-tidy's fixes
# from all configurations and applies them at once, and runs clang-format on what changed.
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
[ ${#paths[@]} -gt 0 ] || paths=(src vastrel tools tests/support)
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

# Word renames before clang-tidy, for what it cannot do itself: it would capitalise the k of a
# Google-style constant (kReady -> KReady) and take a class TickControl as T + "ickControl";
# and clang-tidy 14 misses a type alias's uses inside template arguments. Uses after . or ->
# are members and stay, and so does an alias's name after :: (someone else's).
rename() {  # old, new, files...  (NAMING_SKIP: more text before a use that keeps it)
    local old=$1 new=$2
    shift 2
    grep -lw -- "$old" "$@" 2>/dev/null | xargs -r perl -pi -e \
        "next if /^\\s*#\\s*include/; s/(?<!\\.)(?<!->)${NAMING_SKIP:-}\\b$old\\b/$new/g"
}
# The file and every file that includes it, directly or through others.
includers() {
    local seen=$1 next=$1 more
    while [ -n "$next" ]; do
        more=
        for f in $next; do
            [[ $f == *.h ]] || continue
            for g in $(grep -lE "#include \"([^\"]*/)?$(basename "$f")\"" $users || true); do
                [[ " $seen " == *" $g "* ]] || { seen+=" $g"; more+=" $g"; }
            done
        done
        next=$more
    done
    echo "$seen"
}
if [ $fix = 1 ]; then
    users=$(find "${paths[@]}" tests bench fuzz tools -type f \( -name '*.h' -o -name '*.cpp' \) |
        sort -u)
    # A constant whose name without k is taken keeps its k for clang-tidy to capitalise.
    for name in $(grep -ohE '\bk[A-Z][A-Za-z0-9_]*\b' $files | sort -u); do
        sed 's|//.*||' $users | grep -qw -- "${name#k}" || rename "$name" "${name#k}" $users
    done
    for name in $(grep -ohE '\b(class|struct) T[a-z][A-Za-z0-9]*\b' $files | awk '{print $2}' |
        sort -u); do
        rename "$name" "T$name" $users
    done
    # A type alias in a header is renamed where it is included, one in a .cpp there.
    for file in $files; do
        for name in $(grep -ohE '^\s*using [A-Za-z0-9_]+ =' "$file" | awk '{print $2}' |
            grep -vE '^[TI][A-Z]' | sort -u); do
            NAMING_SKIP='(?<!::)' rename "$name" "T${name^}" $(includers "$file")
        done
    done
fi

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
if [ $fix = 0 ]; then
    report=$(pass)
else
    # Fixes that overlap inside one file are dropped by clang-tidy (a class and a member both
    # renamed in one line), so types, then members and functions, then the rest, each pass
    # applied before the next parses the tree again.
    report=
    headers=$(grep '^HeaderFilterRegex:' .clang-tidy)
    for kinds in 'Class|Struct|Union|Enum(Case|Prefix)|TypeAlias|Typedef' 'Member|Method|Function' \
        'Constant|Constexpr|Parameter|Variable'; do
        options=$(grep -E "key: readability-identifier-naming\.[A-Za-z]*($kinds)" .clang-tidy |
            sed 's/^ *- *//' | paste -sd, -)
        rm -rf "$out/fixes"
        mkdir -p "$out/fixes"
        config="{Checks: '-*,readability-identifier-naming', $headers, CheckOptions: [$options]}"
        report+=$(pass --config="$config")$'\n'
        python3 "$root/scripts/naming-fixes.py" "$out/fixes"
        clang-apply-replacements "$out/fixes"
    done
    # clang-tidy 14 leaves designated initializers ({.args = ...}) of a renamed field.
    changed=$(git diff --name-only -- '*.h' '*.cpp')
    for name in $(echo "$report" | grep -oE "for public member '[A-Za-z0-9_]+'" |
        grep -oE "'[^']+'" | tr -d "'" | sort -u); do
        echo "$changed" | xargs -r perl -pi -e "s/([{,]\\s*)\\.$name(\\s*=)/\\1.${name^}\\2/g"
    done
    echo "$changed" | xargs -r clang-format -i
    echo "renamed: $(echo "$report" | grep -c 'readability-identifier-naming' || true) names" \
        "in $(( $(date +%s) - start )) s; now build and run the suites"
    exit 0
fi
violations=$(echo "$report" | grep -c 'readability-identifier-naming' || true)
errors=$(echo "$report" | grep -v 'readability-identifier-naming' | grep -c . || true)
echo "$report" | sed "s|^$root/||" | grep . || true
echo "naming: $violations violations, $errors other errors in $(( $(date +%s) - start )) s"
# A rename must not have reached the text people read.
text=0
bash "$root/scripts/check-user-text.sh" || text=1
[ "$violations" = 0 ] && [ "$errors" = 0 ] && [ "$text" = 0 ]
