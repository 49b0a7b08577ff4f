#!/usr/bin/env bash
# Installs the current build into a temporary prefix, then builds the consumer program
# against the installed tree twice (find_package and pkg-config) and runs it, and runs
# the installed tool: each must print a knowledge-base link, with no help from the
# build tree or the environment.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER "EXTRA_FLAGS"
set -euo pipefail
build=$1
consumer=$2
cxx=$3
flags=$4

work=$(mktemp -d /tmp/brisko-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
export LANG=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_link() {  # what, output
  case "$2" in
    https://*/errorcode/?*) echo "ok: $1" ;;
    *) fail "$1 printed '$2' instead of a link" ;;
  esac
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

libdir=$prefix/lib
[ -f "$libdir/libbrisko_common.a" ] || fail "libbrisko_common.a is not installed"
[ -f "$prefix/include/brisko/brisko.h" ] && [ -f "$prefix/include/brisko/error.h" ] || fail "public headers are not installed"
soname=$(readelf -d "$libdir/libbrisko.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] && [ -L "$libdir/libbrisko.so" ] && [ -e "$libdir/$soname" ] || fail "libbrisko.so and its SONAME link ($soname) are not installed"
missing=$(ldd "$libdir/libbrisko.so" | grep "not found" || true)
[ -z "$missing" ] || fail "libbrisko.so cannot find its libraries: $missing"

# find_package(Brisko)
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the consumer with find_package"; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the consumer with find_package"; }
expect_link "consumer built with find_package" "$("$work/cmake-build/consumer")"

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$consumer/main.cc" -o "$work/consumer-pc" $(pkg-config --cflags --libs brisko) \
  -Wl,-rpath,"$(pkg-config --variable=libdir brisko)" || fail "building the consumer with pkg-config"
expect_link "consumer built with pkg-config" "$("$work/consumer-pc")"

# The installed tool carries the library's code itself, never loads libbrisko.so, and
# finds the product's shared libraries beside it through its RPATH.
if readelf -d "$prefix/bin/brisko" | grep -q "NEEDED.*libbrisko"; then fail "the installed tool needs libbrisko.so"; fi
expect_link "installed brisko tool" "$("$prefix/bin/brisko" link 0x40011@core/file/unix/posixsp:Open:671 errno=2)"
