#!/usr/bin/env bash
# Makes the Debian packages of a built SDK with CPack and checks what they hold and need:
# the runtime package the library, its SONAME link and the resources, with dependencies
# computed from the library; the development package the headers, the link name, the
# CMake package, the pkg-config file and, when built, the sandbox program with its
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
for entry in "libZandrelTetherKit.so.1 -> " "/libZandrelTetherKit.so.1.0.0" "/ZandrelTetherKit/Resources/Localizable.json" \
  "/ZandrelTetherKit/WebExtensions/libZandrelTetherKitWebExtension.so" "/ZandrelTetherKit/ztk-user-agent"; do
  grep -qF "$entry" "$work/runtime.txt" || fail "the runtime package holds no $entry"
done
for entry in "/include/ZandrelTetherKit/Errors.h" "libZandrelTetherKit.so -> " \
             "/cmake/ZandrelTetherKit/ZandrelTetherKitConfig.cmake" "/pkgconfig/ZandrelTetherKit.pc"; do
  grep -qF "$entry" "$work/development.txt" || fail "the development package holds no $entry"
done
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
