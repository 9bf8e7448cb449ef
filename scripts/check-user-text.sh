#!/usr/bin/env bash
# check-user-text.sh: fails when one of the tree's own type names (TTicket, TCommand ...)
# stands as a word inside a string literal of the programs, or outside backticks in a README,
# the guide or a man page. A rename of an identifier (scripts/check-naming.sh --fix) also
# rewrites the text that happens to spell it, and that text is what people read: a picture
# page's "Ticket 1" once became "TTicket 1". scripts/check-naming.sh runs this at its end.
# A message that names a class on purpose goes in the allowed list below.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
allowed='TThread'
code=(src vastrel tools tests/support python/kestrane examples)
types=$(git grep -hoE '\b(class|struct|enum( class)?|using)\s+T[A-Z][A-Za-z0-9]*' -- "${code[@]}" tests |
    awk '{print $NF}' | grep -vxE "$allowed" | sort -u | paste -sd'|' -)
[ -n "$types" ] || { echo "check-user-text: no type names found" >&2; exit 2; }
found=$(
    # String literals of the programs, each on its own (the suites' own tables are not read).
    git grep -noE "\"([^\"\\\\]|\\\\.)*\"" -- "${code[@]/%//*.cpp}" "${code[@]/%//*.h}" \
        "${code[@]/%//*.c}" "${code[@]/%//*.py}" ':!*/tests/*' |
        grep -vE "\\.h\"$" | grep -E ":\".*\\b($types)\\b" || true
    # Prose: backticks hold code's names on purpose; outside them a type name is a slip.
    git grep -nE "\\b($types)\\b" -- '*.md' 'docs/man/*' | while IFS= read -r hit; do
        text=${hit#*:*:}
        stripped=$(printf '%s' "$text" | sed -E 's/`[^`]*`//g')
        printf '%s' "$stripped" | grep -qE "\\b($types)\\b" && printf '%s\n' "$hit"
    done || true
)
if [ -n "$found" ]; then
    echo "$found"
    echo "check-user-text: a type name reads as text above (a rename that reached what people read?)" >&2
    exit 1
fi
echo "user text: no type names in strings or prose"
