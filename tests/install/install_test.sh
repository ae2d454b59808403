#!/bin/sh
# Installs the build tree into a fresh prefix and builds consumers against it:
# through the CMake package and through pkg-config, in C against the shared
# library and in C++ against the static one, then runs them and the tool; the
# SQLite extension is checked for where it is built.
# Usage: install_test.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE C_COMPILER CXX_COMPILER "C_FLAGS" "CXX_FLAGS" \
#            GENERATOR MAKE_PROGRAM POSTGRESQL_SOURCE
# POSTGRESQL_SOURCE: the extension's source folder, or "" where it is not built.
# The consumers are configured with the build's own generator and make
# program, which are known to be installed.
set -eu
build=$1 work=$2 source=$3 cc=$4 cxx=$5 cflags=$6 cxxflags=$7 generator=$8 make_program=$9
postgresql_source=${10}
rm -rf "$work"
mkdir -p "$work"

# Under DESTDIR, so that an absolute destination would stay in the work
# directory too and show there: a plain install writes nothing outside its
# prefix (a user's install into a folder of their own must complete).
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /prefix >"$work/install.log"
prefix=$root/prefix
outside=$(find "$root" ! -type d ! -path "$root/prefix/*")
test -z "$outside" || { echo "installed outside the prefix: $outside" >&2; exit 1; }

libdir=$(dirname "$(find "$prefix" -name libtextcrypt.a)")
for f in "$prefix/include/textcrypt.h" "$prefix/include/textcrypt.hpp" \
         "$prefix/include/textcrypt_age.hpp" \
         "$libdir/pkgconfig/textcrypt.pc" \
         "$libdir/cmake/textcrypt/textcryptConfig.cmake" \
         "$libdir/cmake/textcrypt/textcryptConfigVersion.cmake"; do
    test -f "$f" || { echo "not installed: $f" >&2; exit 1; }
done
soname=$(readelf -d "$libdir/libtextcrypt.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
test "$soname" = libtextcrypt.so.0 || { echo "SONAME is '$soname'" >&2; exit 1; }
test -L "$libdir/libtextcrypt.so" && test -L "$libdir/libtextcrypt.so.0"

# The SQLite extension beside the libraries, when it is built, with the
# library linked in (it needs no libtextcrypt.so at run time).
if [ -f "$build/bindings/sqlite/textcrypt_sqlite.so" ]; then
    module=$libdir/textcrypt_sqlite.so
    test -f "$module" || { echo "not installed: $module" >&2; exit 1; }
    if readelf -d "$module" | grep NEEDED | grep -q libtextcrypt; then
        echo "$module needs libtextcrypt.so" >&2
        exit 1
    fi
fi

# The CMake package.
cmake -S "$source" -B "$work/cmake" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" >"$work/cmake.log"
cmake --build "$work/cmake" >>"$work/cmake.log"
"$work/cmake/c_consumer"
"$work/cmake/cxx_consumer"

# pkg-config. The file names the install's prefix as it is (pkg-config drops
# the system's -I and -L only when spelt so); the tree under DESTDIR is reached
# as a sysroot, as pkg-config reaches a staged one.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pc_prefix=$(pkg-config --variable=prefix textcrypt)
test "$pc_prefix" = /prefix || { echo "pkg-config's prefix is '$pc_prefix'" >&2; exit 1; }
export PKG_CONFIG_SYSROOT_DIR="$root"
pc_libdir=$(pkg-config --variable=libdir textcrypt)
# shellcheck disable=SC2046,SC2086
"$cc" $cflags $(pkg-config --cflags textcrypt) "$source/consumer.c" -o "$work/pc_c_consumer" \
    $(pkg-config --libs textcrypt) -Wl,-rpath,"$pc_libdir"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $cxxflags $(pkg-config --cflags textcrypt) "$source/consumer.cpp" \
    -o "$work/pc_cxx_consumer" "$pc_libdir/libtextcrypt.a" $(pkg-config --libs libsodium)
"$work/pc_c_consumer"
"$work/pc_cxx_consumer"

# The PostgreSQL extension, when it is built and asked for: into pg_config's
# directories, with every install and update script of its source folder.
if [ -n "$postgresql_source" ]; then
    DESTDIR=$root cmake --install "$build" --component postgresql >>"$work/install.log"
    extension=$(pg_config --sharedir)/extension
    for f in "$(pg_config --pkglibdir)/textcrypt.so" "$extension/textcrypt.control" \
             "$postgresql_source"/textcrypt--*.sql; do
        case $f in "$postgresql_source"/*) f=$extension/${f##*/} ;; esac
        test -f "$root$f" || { echo "not installed: $root$f" >&2; exit 1; }
    done
fi

# The installed tool and its man page, when the tool is built.
test -x "$prefix/bin/textcrypt" || { echo "installed tree (without the tool): ok"; exit 0; }
test -f "$prefix/share/man/man1/textcrypt.1" || { echo "man page not installed" >&2; exit 1; }
# The bash completion under the prefix, where bash-completion's loader finds
# it when the prefix's share folder is among XDG_DATA_DIRS (as /usr/local/share
# is by default).
completion=$prefix/share/bash-completion/completions/textcrypt
test -f "$completion" || { echo "not installed: $completion" >&2; exit 1; }
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
    XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c \
        '. "$1" && __load_completion textcrypt && complete -p textcrypt' bash "$loader" \
        >/dev/null || { echo "bash-completion does not load $completion" >&2; exit 1; }
fi
printf 'pass\n' >"$work/pass"
form=$(printf 'hello' | "$prefix/bin/textcrypt" encrypt --passphrase-file "$work/pass")
test "$form" = "Ri5FiPq+" || { echo "installed tool gave '$form'" >&2; exit 1; }
echo "installed tree: ok"
