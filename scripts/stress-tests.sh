#!/usr/bin/env bash
# Runs the tests of an existing build several times over on a loaded machine: each round runs
# CTest with several times as many tests at once as there are processors, while busy loops
# hold half of the processors. Prints every test that failed with the number of rounds it
# failed in, and exits non-zero if any did.
set -euo pipefail

usage() {
  cat << EOF
Usage: bash scripts/stress-tests.sh [OPTION]... [-- CTEST-ARGUMENT...]

Runs the tests of an existing build in several rounds under load and counts the failures.

  -b, --build DIR     the build folder (default: build/ of the repository)
  -r, --rounds N      how many rounds (default: 5)
  -j, --jobs N        tests at once in a round (default: 3 times the processors)
  -L, --label REGEX   only the tests with a CTest label matching REGEX (a test program's
                      folder, e.g. View or RealScreens; Fuzz, Package, SampleHost)
  -R, --regex REGEX   only the tests whose name matches REGEX
  -E, --exclude REGEX leave out the tests whose name matches REGEX
  -l, --loops N       busy loops beside the tests (default: half the processors)
  -h, --help          this text

Arguments after -- go to every CTest run as they are. Each round's full output is kept in
DIR/stress/round-N.log.
EOF
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
processors=$(nproc)
build=$root/build
rounds=5
jobs=$((3 * processors))
loops=$((processors / 2))
select=()
while [ $# -gt 0 ]; do
  case $1 in
    -b | --build) build=$2; shift 2 ;;
    -r | --rounds) rounds=$2; shift 2 ;;
    -j | --jobs) jobs=$2; shift 2 ;;
    -L | --label) select+=(-L "$2"); shift 2 ;;
    -R | --regex) select+=(-R "$2"); shift 2 ;;
    -E | --exclude) select+=(-E "$2"); shift 2 ;;
    -l | --loops) loops=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; select+=("$@"); break ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
for number in "$rounds" "$jobs" "$loops"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "not a count: $number" >&2; exit 2; }
done
build=$(cd "$build" && pwd) || { echo "no build folder: $build" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "$build has no tests (configure and build it first)" >&2; exit 2; }

busy=()
ctest_pid=
stop() {
  local pid
  [ -z "$ctest_pid" ] || kill "$ctest_pid" 2> /dev/null || true
  for pid in "${busy[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2> /dev/null || true; done
  busy=()
}
trap stop EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < loops; i++)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done

mkdir -p "$build/stress"
rm -f "$build"/stress/round-*.log
declare -A failures=()
for ((round = 1; round <= rounds; round++)); do
  log=$build/stress/round-$round.log
  failed_list=$build/Testing/Temporary/LastTestsFailed.log
  rm -f "$failed_list"
  start=$SECONDS
  status=0
  # In the background, so that an interrupt stops the round at once.
  (cd "$build" && exec ctest --output-on-failure -j "$jobs" "${select[@]}") > "$log" 2>&1 &
  ctest_pid=$!
  wait "$ctest_pid" || status=$?
  ctest_pid=
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (CTest ended with $status)")
  echo "round $round/$rounds: $summary, $((SECONDS - start)) s, with $loops busy loops and -j $jobs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  if [ -f "$failed_list" ]; then
    # Lines are "NUMBER:NAME".
    while IFS=: read -r _ name; do
      [ -n "$name" ] && failures[$name]=$((${failures[$name]:-0} + 1))
    done < "$failed_list"
  elif [ "$status" -ne 0 ]; then
    failures["(round $round: CTest ended with status $status, see $log)"]=1
  fi
done

if [ ${#failures[@]} -eq 0 ]; then
  echo "no test failed in $rounds rounds"
  exit 0
fi
echo "failed tests (rounds failed of $rounds):"
for name in "${!failures[@]}"; do printf '%4d  %s\n' "${failures[$name]}" "$name"; done | sort -k2
exit 1
