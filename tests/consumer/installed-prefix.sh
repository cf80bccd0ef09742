# Sourced by the package checks: installs a built SDK into a fresh prefix and builds the host
# project of this folder against it through the CMake package.
# install_prefix BUILD WORK: a fresh WORK, the SDK installed in WORK/prefix; sets `work`,
#   `prefix`, `libdir` and `library`.
# build_consumer: configures and builds the host project in $work/cmake (Release, the
#   compiler cache when there is one).

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

install_prefix() {
  local build=$1
  work=$2
  rm -rf "$work"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" > "$work/install.log"
  local pc
  pc=$(find "$prefix" -name ZandrelTetherKit.pc)
  [ -n "$pc" ] || fail "no ZandrelTetherKit.pc under the prefix"
  libdir=$(dirname "$(dirname "$pc")")
  library=$libdir/libZandrelTetherKit.so.1
  [ -f "$library" ] || fail "no $library"
}

build_consumer() {
  local here launcher=()
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$here" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON "${launcher[@]}" > "$work/cmake-configure.log" ||
    { cat "$work/cmake-configure.log"; fail "configuring the consumer"; }
  cmake --build "$work/cmake" -j "$(nproc)" > "$work/cmake-build.log" 2>&1 ||
    { cat "$work/cmake-build.log"; fail "building the consumer"; }
}
