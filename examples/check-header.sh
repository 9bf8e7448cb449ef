#!/usr/bin/env bash
# check-header.sh INCLUDE_DIR: compiles examples/header_host.c against the public header as
# every kind of host does: C89 to C17 and C++98 to C++20 with the machine's gcc; the same
# with mingw-w64 (i686) with <windows.h> before and after the header, with and without
# WIN32_LEAN_AND_MEAN; and with clang for i686-pc-windows-msvc, with no Windows headers at
# all and with a stand-in <windows.h> that carries winspool's AddPrinter macro as the real
# one does (there are no MSVC headers on this machine). Warnings are errors.
set -eu
include=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")" && pwd)/header_host.c
work=$(mktemp -d /tmp/kestrane-header.XXXXXX)
trap 'rm -rf "$work"' EXIT
c_levels="c89 c99 c11 c17"
cxx_levels="c++98 c++11 c++14 c++17 c++20"
checked=0 failed=0
check() { # description, compiler command...
    local what=$1
    shift
    if "$@" >"$work/out.txt" 2>&1; then
        checked=$((checked + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
        sed 's/^/    /' "$work/out.txt" | head -20
    fi
}
flags() { # language level
    case "$1" in
        c++*) echo "-x c++ -std=$1" ;;
        *) echo "-x c -std=$1" ;;
    esac
}
warnings=(-Wall -Wextra -Werror -pedantic-errors)

for level in $c_levels $cxx_levels; do
    # shellcheck disable=SC2046
    check "gcc $level" gcc $(flags "$level") "${warnings[@]}" -I"$include" -c "$source" \
        -o "$work/host.o"
done

mingw_orders=(HOST_WINDOWS_FIRST HOST_WINDOWS_AFTER)
for cc in i686-w64-mingw32-gcc; do
    for level in $c_levels $cxx_levels; do
        for order in "${mingw_orders[@]}"; do
            for lean in "" -DHOST_LEAN; do
                # shellcheck disable=SC2046
                check "$cc $level $order ${lean:-full}" "$cc" $(flags "$level") "${warnings[@]}" \
                    -D"$order" $lean -I"$include" -c "$source" -o "$work/host.o"
            done
        done
    done
done

# The stand-in: as in the real headers, winspool comes with <windows.h> unless the host asks
# for the lean one, and defines AddPrinter as the name of one of its own functions.
stub="$work/stub"
mkdir -p "$stub"
cat >"$stub/windows.h" <<'STUB'
#ifndef STUB_WINDOWS_H
#define STUB_WINDOWS_H
typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned char* LPBYTE;
typedef char* LPSTR;
typedef void* HANDLE;
#ifndef WIN32_LEAN_AND_MEAN
#include <winspool.h>
#endif
#endif
STUB
cat >"$stub/winspool.h" <<'STUB'
#ifndef STUB_WINSPOOL_H
#define STUB_WINSPOOL_H
#include <windows.h>
HANDLE __stdcall AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
#define AddPrinter AddPrinterA
#endif
STUB
msvc=(clang --target=i686-pc-windows-msvc -ffreestanding -fsyntax-only "${warnings[@]}")
for level in $c_levels $cxx_levels; do
    # shellcheck disable=SC2046
    check "clang msvc $level, no Windows headers" "${msvc[@]}" $(flags "$level") -I"$include" \
        "$source"
    for order in "${mingw_orders[@]}"; do
        for lean in "" -DHOST_LEAN; do
            # shellcheck disable=SC2046
            check "clang msvc $level $order ${lean:-full}" "${msvc[@]}" $(flags "$level") \
                -D"$order" $lean -isystem "$stub" -I"$include" "$source"
        done
    done
done

echo "header checks: $checked passed, $failed failed"
[ "$failed" = 0 ]
