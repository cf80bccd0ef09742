#!/usr/bin/env bash
# Makes the Debian packages of a built SDK with CPack, with no warning, and checks what they
# hold and need: the runtime package the library, its SONAME link and the resources in
# Debian's multiarch library folder, with dependencies computed from the library and a shlibs
# file naming the library; the development package the headers, the link name, the CMake
# package, the pkg-config file with plain paths and, when built, the sandbox program with its
# dependencies.
# Usage: check-deb.sh <build dir> <work dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
if grep -qiE "warning|error" "$work/cpack.log"; then
  cat "$work/cpack.log"
  fail "cpack warned"
fi
runtime=$(find "$work" -maxdepth 1 -name 'libzandreltetherkit[0-9]*_*.deb')
development=$(find "$work" -maxdepth 1 -name 'libzandreltetherkit-dev_*.deb')
[ -n "$runtime" ] && [ -n "$development" ] || fail "both packages are made"

# Each library that `binary` needs comes with a package that `deb` depends on (or a name that
# package provides).
check_depends() {
  local deb=$1 binary=$2 depends depends_names soname path package names
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$(basename "$deb") depends: $depends"
  # The package names that Depends lists, one a line, without versions.
  depends_names=$(tr ',|' '\n\n' <<< "$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g')
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$binary" | awk -v name="$soname" '$1 == name && $3 ~ /^\// { print $3 }')
    [ -n "$path" ] || continue  # the dynamic loader itself
    # The first package that owns the file (awk reads dpkg's whole answer: a reader that stops
    # early would make dpkg die of SIGPIPE and the pipeline fail).
    package=$(dpkg -S "$path" 2> /dev/null | awk -F: 'NR == 1 { print $1 }') ||
      package=$(dpkg -S "$(readlink -f "$path")" | awk -F: 'NR == 1 { print $1 }')
    names=$(dpkg-query -W -f='${Package}, ${Provides}' "$package" | tr ',' '\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g')
    grep -qxFf <(grep . <<< "$names") <<< "$depends_names" ||
      fail "$(basename "$deb") does not depend on $package ($soname of $(basename "$binary"))"
  done
}
check_depends "$runtime" "$build/lib/libZandrelTetherKit.so.1"
check_depends "$runtime" "$build/lib/ZandrelTetherKit/ztk-user-agent"
dpkg-deb -c "$runtime" > "$work/runtime.txt"
dpkg-deb -c "$development" > "$work/development.txt"
# Libraries go to Debian's multiarch folder, /usr/lib/<triplet>.
libdir=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for entry in "$libdir/libZandrelTetherKit.so.1 -> " "$libdir/libZandrelTetherKit.so.1.0.0" \
  "$libdir/ZandrelTetherKit/Resources/Localizable.json" \
  "$libdir/ZandrelTetherKit/WebExtensions/libZandrelTetherKitWebExtension.so" "$libdir/ZandrelTetherKit/ztk-user-agent"; do
  grep -qF " $entry" "$work/runtime.txt" || fail "the runtime package holds no $entry"
done
for entry in "./usr/include/ZandrelTetherKit/Errors.h" "./usr/include/ZandrelTetherKit/Version.h" \
  "./usr/include/ZandrelTetherKit/ZandrelTetherKit.h" "$libdir/libZandrelTetherKit.so -> " \
  "$libdir/cmake/ZandrelTetherKit/ZandrelTetherKitConfig.cmake" "$libdir/pkgconfig/ZandrelTetherKit.pc"; do
  grep -qF " $entry" "$work/development.txt" || fail "the development package holds no $entry"
done
if grep -qE " \./usr/lib/[^/]+\.so" "$work/runtime.txt" "$work/development.txt"; then
  fail "a package holds a library directly in /usr/lib"
fi
# The shlibs file names the library (and nothing else) for the packages built against it.
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs > "$work/shlibs" || fail "the runtime package has no shlibs file"
[ "$(cat "$work/shlibs")" = "libZandrelTetherKit 1 $(dpkg-deb -f "$runtime" Package) (= $(dpkg-deb -f "$runtime" Version))" ] ||
  fail "the shlibs file reads: $(cat "$work/shlibs")"
# The pkg-config file names /usr and builds its paths on it, with no climb out of its folder.
dpkg-deb -x "$development" "$work/development"
pc=$work/development/$libdir/pkgconfig/ZandrelTetherKit.pc
grep -qxF "prefix=/usr" "$pc" || fail "the pkg-config file's prefix is not /usr: $(grep '^prefix=' "$pc")"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --define-variable=prefix="$work/development/usr" --cflags --libs ZandrelTetherKit)
[ "$(echo $flags)" = "-I$work/development/usr/include -L$work/development/${libdir#./} -lZandrelTetherKit" ] ||
  fail "pkg-config gives: $flags"
if grep -q "include/" "$work/runtime.txt"; then fail "the runtime package holds headers"; fi
grep -qF "nlohmann-json3-dev" <<< "$(dpkg-deb -f "$development" Depends)" ||
  fail "the development package does not depend on nlohmann-json3-dev"
# The sandbox program, when the build makes it, with what it runs on: its libraries and the
# `openssl` command that makes its test CA.
if [ -x "$build/bin/ztk-sandbox" ]; then
  grep -qF "./usr/bin/ztk-sandbox" "$work/development.txt" || fail "the development package holds no ztk-sandbox"
  check_depends "$development" "$build/bin/ztk-sandbox"
  tr ',' '\n' <<< "$(dpkg-deb -f "$development" Depends)" | grep -qxE '[[:space:]]*openssl([[:space:]].*)?' ||
    fail "the development package does not depend on openssl"
fi
echo "all checks held"
