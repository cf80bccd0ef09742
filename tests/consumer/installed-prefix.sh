# Sourced by the package checks: installs a built SDK into a fresh prefix and builds the host
# project of this folder against it through the CMake package.
# fail TEXT: says the check failed, and why, and exits with 1.
# fresh_work WORK: an empty folder WORK, made anew; sets `work` to its absolute path.
# install_prefix BUILD WORK: a fresh WORK, the SDK installed in WORK/prefix (under umask 002);
#   sets `work`, `prefix`, `libdir` and `library`.
# build_project SOURCE BUILD [CMAKE-ARGUMENT...]: configures the host project in SOURCE against
#   the prefix and builds it in BUILD (Release, the compiler cache when there is one).
# build_consumer: builds the host project of this folder in $work/cmake.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

fresh_work() {
  work=$1
  rm -rf "$work"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
}

install_prefix() {
  local build=$1
  fresh_work "$2"
  prefix=$work/prefix
  # Under umask 002, as a user whose files are group-writable installs: what is installed
  # keeps its own modes whatever the umask.
  (umask 002 && cmake --install "$build" --prefix "$prefix" > "$work/install.log")
  local pc
  pc=$(find "$prefix" -name ZandrelTetherKit.pc)
  [ -n "$pc" ] || fail "no ZandrelTetherKit.pc under the prefix"
  libdir=$(dirname "$(dirname "$pc")")
  library=$libdir/libZandrelTetherKit.so.1
  [ -f "$library" ] || fail "no $library"
}

build_project() {
  local source=$1 build=$2 launcher=()
  shift 2
  if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON "${launcher[@]}" "$@" > "$build-configure.log" ||
    { cat "$build-configure.log"; fail "configuring $source"; }
  cmake --build "$build" -j "$(nproc)" > "$build-build.log" 2>&1 ||
    { cat "$build-build.log"; fail "building $source"; }
}

build_consumer() {
  build_project "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)" "$work/cmake"
}
