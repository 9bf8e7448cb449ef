#!/usr/bin/env bash
# check-import-library.sh HOST.EXE KESTRANE.DEF
# A host linked with the import library imports every function it calls by its undecorated
# name from Kestrane.dll (by name, as the .def exports it), not a decorated Name@N.
set -eu
exe=$1 def=$2
objdump=i686-w64-mingw32-objdump
if x86_64-w64-mingw32-objdump -f "$exe" 2>/dev/null | grep -q 'file format pei-x86-64'; then
    objdump=x86_64-w64-mingw32-objdump
fi
imports=$($objdump -p "$exe" | awk '/DLL Name: Kestrane.dll/{on=1;next} /DLL Name:/{on=0} on')
echo "$imports"
status=0
for name in AddPrinter RemovePrinter TransmitPrinterStatus BeginJob PrintLineLn FeedPaper NewPage CommitJob InitCallbackEx; do
    grep -qE "^[[:space:]]*$name = $name@" "$def" || { echo "$name not in $def" >&2; status=1; }
    echo "$imports" | grep -qE "[[:space:]]$name\$" || { echo "$name not imported undecorated" >&2; status=1; }
done
if echo "$imports" | grep -q '@'; then echo "decorated import found" >&2; status=1; fi
exit $status
