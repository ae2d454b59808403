#!/bin/sh
# The shared library's dynamic symbol table defines the two exports and nothing else.
set -eu
library=$1
defined=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ')
expected="crypto_to_text text_to_crypto "
if [ "$defined" != "$expected" ]; then
    echo "$library defines: $defined" >&2
    echo "expected exactly: $expected" >&2
    exit 1
fi
echo "$library defines exactly: $defined"
