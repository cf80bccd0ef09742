#!/usr/bin/env bash
# A longer fuzzing session, started by hand: scripts/fuzz-long.sh [SECONDS] [TARGET...]
# runs each target (all of them by default) for SECONDS (default 600) with one worker per
# two cores, from a working corpus in build-fuzz/corpus/<target>/ that grows across sessions
# and starts from the committed one. Findings go to build-fuzz/artifacts/<target>/.
# For each finding: fix it, add a test for the fix, and keep the input (minimised with
# `ztk_fuzz_<target> -minimize_crash=1 -runs=10000 FILE`) as fuzz/corpus/<target>/regress-<what>.
# To refresh the committed seeds from a grown corpus, `-merge=1` into an empty folder keeps
# a small covering set; commit only small files.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${ZTK_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
# Through a variable, so that a failed build stops here.
built_list=$(bash "$root/scripts/fuzz-build.sh")
mapfile -t built <<< "$built_list"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${built[@]}")
workers=$(( $(nproc) / 2 ))
[ "$workers" -lt 1 ] && workers=1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
  echo "fuzz $target for ${seconds}s with $workers workers"
  (cd "$dir/artifacts/$target" &&
    "$dir/bin/ztk_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
      -jobs="$workers" -workers="$workers" -artifact_prefix="$dir/artifacts/$target/" \
      "$dir/corpus/$target" "$root/fuzz/corpus/$target") || true
  found=$(find "$dir/artifacts/$target" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
  echo "fuzz $target: $found findings in $dir/artifacts/$target"
done
