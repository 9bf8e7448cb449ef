#!/usr/bin/env bash
# The shared object exports exactly the functions of the version script, nothing else.
set -eu
so=$1 map=$2
want=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^[[:space:]]+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;' | sort)
got=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TWDBVRiu]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$want" != "$got" ]; then
    echo "exports differ from $map"; diff <(echo "$want") <(echo "$got"); exit 1
fi
echo "exports ok: $(echo "$got" | wc -l) functions"
