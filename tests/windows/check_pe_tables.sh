#!/bin/sh
# A Windows DLL exports exactly crypto_to_text (ordinal 1) and text_to_crypto
# (ordinal 2) by name, and nothing by ordinal alone, and imports from exactly
# the DLLs listed (no libgcc, libstdc++ or winpthread DLL that a user's machine
# may lack). With "none" for debug sections, as for a Release DLL, it holds no
# .debug_* section either (the DWARF that static libgcc and the C runtime bring
# along is stripped from what users ship).
# Usage: check_pe_tables.sh <objdump> <dll> <debug sections: none|allowed> <imported DLL>...
set -eu
objdump=$1
dll=$2
debug_sections=$3
shift 3
tables=$("$objdump" -p "$dll")
status=0

case $debug_sections in
none)
    debug=$("$objdump" -h "$dll" | awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
    if [ -n "$debug" ]; then
        echo "$dll holds debug sections: $debug" >&2
        status=1
    fi
    ;;
allowed) ;;
*)
    echo "debug sections must be none or allowed, not $debug_sections" >&2
    exit 2
    ;;
esac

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
