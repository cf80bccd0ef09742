#!/usr/bin/env bash
# Installs a built SDK into a fresh prefix and uses it as a host would, from that prefix
# alone: the consumer project here is built once through the CMake package and once through
# pkg-config, and run. Then the installed library is checked: it exports the public API
# only (nm -D) and holds no path of the source or build tree.
# Usage: check-installed.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Whether a program loads the installed library. ldd's output is read whole first: under
# pipefail, `ldd | grep -q` fails whenever grep stops at the match before ldd has written
# its last line (ldd dies of SIGPIPE).
loads_installed_library() {
  local libraries
  libraries=$(ldd "$1") || fail "ldd $1"
  grep -qF "=> $library " <<< "$libraries"
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
pc=$(find "$prefix" -name ZandrelTetherKit.pc)
[ -n "$pc" ] || fail "no ZandrelTetherKit.pc under the prefix"
libdir=$(dirname "$(dirname "$pc")")
library=$libdir/libZandrelTetherKit.so.1
[ -f "$library" ] || fail "no $library"
[ -f "$libdir/ZandrelTetherKit/WebExtensions/libZandrelTetherKitWebExtension.so" ] ||
  fail "no web-process extension beside the library"

launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

echo "== consumer through find_package"
cmake -S "$here" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON "${launcher[@]}" > "$work/cmake-configure.log" ||
  { cat "$work/cmake-configure.log"; fail "configuring the consumer"; }
cmake --build "$work/cmake" -j "$(nproc)" > "$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "building the consumer"; }
loads_installed_library "$work/cmake/consumer" || fail "the consumer does not load $library"
"$work/cmake/consumer"

echo "== consumer through pkg-config"
read -ra flags <<< "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ZandrelTetherKit)"
${CXX:-c++} -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here/main.cpp" -o "$work/pkgconfig-consumer" \
  "${flags[@]}" "-Wl,-rpath,$libdir"
loads_installed_library "$work/pkgconfig-consumer" || fail "the pkg-config consumer does not load $library"
"$work/pkgconfig-consumer"

echo "== exported symbols"
# Defined dynamic symbols: the public classes of namespace ztk (with their type information
# and virtual tables), nothing of the internal namespaces, nothing of other libraries.
nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]* [A-Za-z] //' > "$work/exports.txt"
grep -q '^ztk::Errors::createError' "$work/exports.txt" || fail "the public API is not exported"
public='^((typeinfo|typeinfo name|vtable|VTT) for )?ztk::'
internal='^((typeinfo|typeinfo name|vtable|VTT) for )?ztk::(detail|platform|done)::'
{ grep -vE "$public" "$work/exports.txt" || true; grep -E "$internal" "$work/exports.txt" || true; } > "$work/not-public.txt"
if [ -s "$work/not-public.txt" ]; then
  head -20 "$work/not-public.txt" >&2
  fail "symbols other than the public API are exported"
fi
echo "$(wc -l < "$work/exports.txt") public symbols"

echo "== no path of this machine"
strings -a "$library" > "$work/strings.txt"
for dir in "$source_dir" "$build"; do
  if grep -qF "$dir" "$work/strings.txt"; then
    grep -m 5 -F "$dir" "$work/strings.txt" >&2
    fail "the installed library names $dir"
  fi
done
readelf -d "$library" > "$work/dynamic.txt"
if grep -qE 'RPATH|RUNPATH' "$work/dynamic.txt"; then fail "the installed library has a run path"; fi
echo "all checks held"
