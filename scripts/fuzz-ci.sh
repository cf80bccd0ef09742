#!/usr/bin/env bash
# CI: builds the fuzz targets (scripts/fuzz-build.sh; with $ZTK_FUZZ_PREBUILT, those of an
# existing fuzz build such as CI's sanitizer build) and runs each for a few seconds
# ($ZTK_FUZZ_SECONDS, default 5; one target per processor at a time) from its committed
# corpus under ASan and UBSan, so that a reader that regressed shows. The committed corpus is
# only read; what a run finds goes to a scratch folder. A crash, leak, sanitizer report or
# time-out fails the run and leaves its input in build-fuzz-ci/artifacts/<target>/ (a short
# input is printed in Base64 too, so that a finding on another machine can be replayed). The
# build is unoptimised: it compiles in little more than half the time, and a few seconds of
# each target need no speed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZTK_FUZZ_BUILD_DIR=${ZTK_FUZZ_PREBUILT:-${ZTK_FUZZ_BUILD_DIR:-$root/build-fuzz-ci}}
export ZTK_FUZZ_OPT=${ZTK_FUZZ_OPT:--O0}
dir=$ZTK_FUZZ_BUILD_DIR
seconds=${ZTK_FUZZ_SECONDS:-5}
bash "$root/scripts/install-deps.sh"
# Through a variable, so that a failed build stops here (a process substitution's failure
# would go unseen and leave no target to run).
target_list=$(bash "$root/scripts/fuzz-build.sh")
mapfile -t targets <<< "$target_list"
[ ${#targets[@]} -gt 0 ] && [ -n "${targets[0]}" ] || { echo "fuzz-ci: no fuzz target was built" >&2; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One target per processor at a time; each one's verdict is printed in the targets' order.
run_target() {
  local target=$1 log="$dir/artifacts/$1/last-run.log"
  mkdir -p "$scratch/$target" "$dir/artifacts/$target"
  if "$dir/bin/ztk_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target/" \
      "$scratch/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding" \
      > "$scratch/$target.verdict"
  else
    { echo "fuzz $target: FINDING, see $log"
      grep -E 'ERROR|runtime error|SUMMARY|Test unit written|^Base64:' "$log" | head -6 || true
    } > "$scratch/$target.verdict"
    touch "$scratch/$target.failed"
  fi
}
parallel=$(nproc)
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ $running -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=()
for target in "${targets[@]}"; do
  cat "$scratch/$target.verdict"
  if [ -e "$scratch/$target.failed" ]; then failed+=("$target"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
