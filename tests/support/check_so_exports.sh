#!/usr/bin/env bash
# The shared object exports exactly the functions of the version script, nothing else, each
# under the script's version node as its default version (Name@@NODE).
set -eu
so=$1 map=$2
node=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*{.*/\1/p' "$map" | head -n 1)
[ -n "$node" ] || { echo "no version node in $map"; exit 1; }
want=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^[[:space:]]+[A-Za-z_][A-Za-z0-9_]*;' |
    tr -d ' ;' | sed "s/\$/@@$node/" | sort)
# The version node itself shows as an absolute symbol of that name; it is not a function.
got=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TWDBVRiu]$/ {print $3}' | sort)
if [ "$want" != "$got" ]; then
    echo "exports differ from $map"; diff <(echo "$want") <(echo "$got"); exit 1
fi
echo "exports ok: $(echo "$got" | wc -l) functions, version $node"
