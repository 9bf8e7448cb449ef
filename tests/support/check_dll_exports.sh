#!/usr/bin/env bash
# A DLL exports exactly the undecorated names and ordinals of its .def file and imports no
# mingw runtime DLL (a host machine has none). The .def's lines are "Name = Name@N @ordinal"
# (32-bit stdcall) or "Name @ordinal" (64-bit); the DLL may be either.
set -eu
dll=$1 def=$2
objdump=i686-w64-mingw32-objdump
if x86_64-w64-mingw32-objdump -f "$dll" 2>/dev/null | grep -q 'file format pei-x86-64'; then
    objdump=x86_64-w64-mingw32-objdump
fi
dump=$($objdump -p "$dll")
want=$(grep -E '^[[:space:]]+[A-Za-z_]+( *= *[A-Za-z_]+@[0-9]+)? +@[0-9]+[[:space:]]*$' "$def" |
    sed -E 's/^[[:space:]]+([A-Za-z_]+).*@([0-9]+)[[:space:]]*$/\2 \1/' | sort -n)
[ -n "$want" ] || { echo "no exports found in $def"; exit 1; }
# The name table lists "[ index] Name", the index counted from the ordinal base.
base=$(echo "$dump" | sed -n 's/.*Ordinal Base[[:space:]]*\([0-9][0-9]*\).*/\1/p' | head -n 1)
got=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]+\[' \
    | sed -E 's/^[[:space:]]*\[ *([0-9]+)\] +(.*)$/\1 \2/' | awk -v b="$base" '{print $1 + b, $2}' | sort -n)
if [ "$want" != "$got" ]; then
    echo "exports differ from $def:"; diff <(echo "$want") <(echo "$got") || true; exit 1
fi
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
bad=$(echo "$imports" | grep -E 'libgcc|libstdc|libwinpthread|mingw' || true)
if [ -n "$bad" ]; then echo "imports mingw runtime DLLs: $bad"; exit 1; fi
echo "exports ok ($(echo "$got" | wc -l)); imports: $(echo $imports)"
