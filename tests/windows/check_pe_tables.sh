#!/bin/sh
# A Windows DLL exports exactly crypto_to_text (ordinal 1) and text_to_crypto
# (ordinal 2) by name, and nothing by ordinal alone, and imports from exactly
# the DLLs listed (no libgcc, libstdc++ or winpthread DLL that a user's machine
# may lack).
# Usage: check_pe_tables.sh <objdump> <dll> <imported DLL>...
set -eu
objdump=$1
dll=$2
shift 2
tables=$("$objdump" -p "$dll")
status=0

exports=$(printf '%s\n' "$tables" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[ \t]*$/ { names = 0 }
    names { gsub(/[\[\]]/, " "); print $1 + base, $2 }' | sort | tr '\n' ';')
expected_exports="1 crypto_to_text;2 text_to_crypto;"
if [ "$exports" != "$expected_exports" ]; then
    echo "$dll exports by name: $exports expected: $expected_exports" >&2
    status=1
fi

addresses=$(printf '%s\n' "$tables" | awk '/^[ \t]*Export Address Table[ \t]+[0-9a-f]+$/ { print $4; exit }')
if [ "$addresses" != "00000002" ]; then
    echo "$dll has $addresses entries in its export address table, expected 00000002" >&2
    status=1
fi

imports=$(printf '%s\n' "$tables" | awk '/DLL Name:/ { print toupper($3) }' | sort -u | tr '\n' ' ')
expected_imports=$(for name in "$@"; do echo "$name"; done | tr '[:lower:]' '[:upper:]' | sort -u | tr '\n' ' ')
if [ "$imports" != "$expected_imports" ]; then
    echo "$dll imports from: $imports expected: $expected_imports" >&2
    status=1
fi

[ "$status" = 0 ] && echo "$dll exports $exports imports from $imports"
exit "$status"
