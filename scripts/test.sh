#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
# With ZTK_SANITIZE=1 it also builds and runs the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in a second build directory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
# The compiler cache makes a second run cheap (it is in the package list).
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build_and_test() {
  local dir=$1; shift
  # Warnings stop the project's own builds; a user's build of the library does not stop at
  # a warning that a newer compiler finds.
  cmake -S "$root" -B "$dir" -DZTK_WERROR=ON "${launcher[@]}" "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

build_and_test "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${ZTK_SANITIZE:-0}" = "1" ]; then
  build_and_test "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DZTK_SANITIZE=address,undefined \
    -DZTK_BUILD_BENCH=OFF -DZTK_BUILD_EXAMPLES=OFF
fi
