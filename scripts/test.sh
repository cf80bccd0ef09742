#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest, in build/
# (RelWithDebInfo), configured as scripts/run-sample.sh configures it (scripts/build-config.sh):
# after the sample's command, this one builds only the tests, benchmarks and fuzz targets.
#
# With ZTK_SANITIZE=1 (CI) it makes two builds instead:
# - build-package/: the library alone, as it ships (no sanitizer), with the sandbox program
#   of its own package, against which the package checks run (tests/consumer/:
#   installed prefix, host projects, exported symbols, no path of this machine, Debian
#   packages and lintian, a host program against the installed sandbox). A sanitized library
#   cannot take them all: the sanitizers record every source's full path in the library. It
#   is built unoptimised, and so without _FORTIFY_SOURCE (which needs optimisation); the
#   other hardening flags are the same as a release's. It is built, under umask 077, from
#   build-package-source/, a copy of the sources as `git archive` makes one (files 0664 and
#   0775), which the package checks, installing it and making its packages under umask 002
#   and under umask 077, see give every installed file and folder its own mode.
# - build-sanitize/: everything under AddressSanitizer and UndefinedBehaviorSanitizer (with
#   LeakSanitizer), where every other test runs, the sample host's walk-through included,
#   and the libFuzzer programs that scripts/fuzz-ci.sh runs (ZTK_FUZZ_PREBUILT). It is built
#   with clang (which fuzzing needs anyway), unoptimised and with line tables only (file and
#   line in every report): clang compiles the tests in about 60% of GCC's time at -Og, and
#   one build serves the tests and the fuzzing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
source "$root/scripts/build-config.sh"
jobs=$(nproc)

build() {
  local dir=$1; shift
  configure_build "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

run_tests() {
  # Many tests spend much of their time waiting (sockets, timers, child processes, the
  # display): twice as many at once as there are processors keeps the processors busy.
  (cd "$1" && ctest --output-on-failure -j $((2 * jobs)))
}

if [ "${ZTK_SANITIZE:-0}" != "1" ]; then
  build "$root/build" "${build_tree_options[@]}"
  run_tests "$root/build"
  exit 0
fi

# Both builds start from nothing: the library, and each test program, compiles in units of up
# to 16 sources of one folder, which takes a fraction of the time of one by one (and keeps
# the sources free of clashing file-local names).
unity=(-DZTK_UNITY_BATCH=16)

package=$root/build-package
# Its sources are a copy as `git archive` makes one, unpacked under umask 002 (every file
# group-writable: tests/consumer/archive-tree.sh), with the files' times, so that only what
# changed is built again. A folder configured from another source tree starts afresh.
package_source=$root/build-package-source
bash "$root/tests/consumer/archive-tree.sh" "$root" "$package_source"
if [ -f "$package/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$package_source" "$package/CMakeCache.txt"; then
  rm -rf "$package/CMakeCache.txt" "$package/CMakeFiles"
fi
umask_before=$(umask)
# Built under the strictest umask, so that whatever the build writes (configured files, the
# programs it makes) has modes of 0700 and 0600, which no installed file or folder may keep.
umask 077
# The library alone must not look for what only the tests, benchmarks and sample use: a
# configuration that did would stop here.
root=$package_source build "$package" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DZTK_BUILD_TESTS=OFF -DZTK_BUILD_BENCH=OFF -DZTK_BUILD_EXAMPLES=OFF --no-warn-unused-cli "${unity[@]}" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
umask 002
# The package checks run host programs: like every test, they keep out of the user's own
# folders and keyring (data, config and cache folders of their own, no session bus), and the
# user's SDK folders are compared before and after them. The compiler cache stays the user's.
ccache_env=()
if command -v ccache > /dev/null; then
  ccache_env=(CCACHE_DIR="$(ccache -k cache_dir)")
  config=${CCACHE_CONFIGPATH:-${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf}
  [ ! -f "$config" ] || ccache_env+=(CCACHE_CONFIGPATH="$config")
fi
home=$package/test-home
isolated=(env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  XDG_STATE_HOME="$home/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus" "${ccache_env[@]}")
bash "$root/tests/consumer/user-folders.sh" record "$package/user-folders-before.txt"
"${isolated[@]}" bash "$root/tests/consumer/check-installed.sh" "$package" "$package/package-check/installed"
"${isolated[@]}" bash "$root/tests/consumer/check-deb.sh" "$package" "$package/package-check/deb"
"${isolated[@]}" bash "$root/tests/consumer/check-sandbox.sh" "$package" "$package/package-check/sandbox"
bash "$root/tests/consumer/user-folders.sh" compare "$package/user-folders-before.txt"
umask "$umask_before"

sanitize=$root/build-sanitize
cc=${ZTK_FUZZ_CC:-clang-16}
cxx=${ZTK_FUZZ_CXX:-clang++-16}
# LLVM's linker links the sanitized programs in less than half the CPU time of the GNU
# linker; one thread each, since make already runs as many links at once as there are
# processors.
linker="-fuse-ld=${ZTK_FUZZ_LD:-lld-16} -Wl,--threads=1"
# A folder configured with another compiler starts afresh (CMake keeps the first one).
if [ -f "$sanitize/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")" "$sanitize/CMakeCache.txt"; then
  rm -rf "$sanitize/CMakeCache.txt" "$sanitize/CMakeFiles"
fi
build "$sanitize" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
  -DCMAKE_EXE_LINKER_FLAGS="$linker" -DCMAKE_SHARED_LINKER_FLAGS="$linker" -DCMAKE_MODULE_LINKER_FLAGS="$linker" \
  -DZTK_SANITIZE=address,undefined -DZTK_BUILD_FUZZ=ON "${unity[@]}" "${everything[@]}"
run_tests "$sanitize"
