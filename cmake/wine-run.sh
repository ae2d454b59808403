#!/bin/sh
# Runs a Windows program under Wine, as CMake's cross-compiling emulator: in a
# Wine prefix of its own, made for this run and removed after it, so that
# every run starts from a fresh user profile (no key container yet).
# Usage: wine-run.sh program.exe [arguments...]
set -eu
prefix=$(mktemp -d "${TMPDIR:-/tmp}/textcrypt-wine.XXXXXX")
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko set-up while the prefix is made: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
status=0
wine "$@" || status=$?
exit "$status"
