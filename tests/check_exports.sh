#!/bin/sh
# A shared object's dynamic symbol table defines the given symbols and nothing
# else; by default the library's two exports.
# Usage: check_exports.sh SHARED_OBJECT [SYMBOL...]
set -eu
library=$1
shift
[ $# -gt 0 ] || set -- crypto_to_text text_to_crypto
defined=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$defined" != "$expected" ]; then
    echo "$library defines: $defined" >&2
    echo "expected exactly: $expected" >&2
    exit 1
fi
echo "$library defines exactly: $defined"
