#!/usr/bin/env bash
# Builds the libFuzzer programs (fuzz/) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $ZTK_FUZZ_BUILD_DIR), only they and the
# library, optimised with $ZTK_FUZZ_OPT (default -O1); or, with $ZTK_FUZZ_PREBUILT (a build
# folder configured with -DZTK_BUILD_FUZZ=ON: CI's sanitizer build), builds what is missing of
# them there. Prints the names of the targets, one a line, on standard output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${ZTK_FUZZ_BUILD_DIR:-$root/build-fuzz}
cc=${ZTK_FUZZ_CC:-clang-16}
cxx=${ZTK_FUZZ_CXX:-clang++-16}
opt=${ZTK_FUZZ_OPT:--O1}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ -n "${ZTK_FUZZ_PREBUILT:-}" ]; then
  dir=$ZTK_FUZZ_PREBUILT
  grep -qx 'ZTK_BUILD_FUZZ:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null \
    || { echo "fuzz-build: $dir is not a build configured with -DZTK_BUILD_FUZZ=ON" >&2; exit 1; }
else
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$opt -gline-tables-only" \
    -DCMAKE_CXX_FLAGS="$opt -gline-tables-only" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    "${launcher[@]}" -DZTK_SANITIZE=address,undefined -DZTK_BUILD_FUZZ=ON -DZTK_BUILD_TESTS=OFF \
    -DZTK_BUILD_BENCH=OFF -DZTK_BUILD_EXAMPLES=OFF >&2
fi
targets=()
for source in "$root"/fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = ReplayMain ] && continue
  targets+=("$name")
done
programs=("${targets[@]/#/ztk_fuzz_}")
cmake --build "$dir" -j "$(nproc)" --target "${programs[@]}" >&2
printf '%s\n' "${targets[@]}"
