#!/usr/bin/env bash
# Each ctest run has its tests' folders and its list of the user's folders to itself
# (cmake/TestRuns.cmake). Run by ctest as an isolated test, this checks that its own folders
# are its run's, beside the list that the run's Package.UserFoldersBefore made; then it starts
# two more ctest runs in the same build one after the other, each with only the fixture's two
# tests and a user of its own, and checks that each had a folder of its own with its own list,
# that they left this run's list as it was (so one run cannot hide a write that a test of
# another made into the user's folders), and that the third removed the folder of the second,
# which had ended, but not this run's, which goes on.
# Run by ctest from the build's top folder.
# Usage: check-test-runs.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source "$here/installed-prefix.sh"
fresh_work "$2"

# A ctest started in a subfolder of the build reads no TestRun.cmake: its tests share
# test-home/, as one run at a time may.
if [ "$(readlink "/proc/$PPID/cwd")" != "$build" ]; then
  echo "skipped: ctest was started in $(readlink "/proc/$PPID/cwd"), not in the build's top folder $build"
  exit 77
fi
run=${ZTK_TEST_RUN:-}
[ -n "$run" ] || fail "ctest named no folder for its run (ZTK_TEST_RUN)"
[[ $run == "$build/test-runs/"* ]] || fail "the run's folder $run is not in $build/test-runs/"
echo "this run's folder: $run"
for folder in XDG_DATA_HOME=data XDG_CONFIG_HOME=config XDG_CACHE_HOME=cache XDG_STATE_HOME=state; do
  name=${folder%%=*}
  [ "${!name:-}" = "$run/${folder#*=}" ] || fail "$name is ${!name:-unset}, not the run's $run/${folder#*=}"
done
[ "$DBUS_SESSION_BUS_ADDRESS" = "unix:path=$run/no-session-bus" ] ||
  fail "the session bus address is $DBUS_SESSION_BUS_ADDRESS, not the run's"
[ -f "$run/user-folders-before.txt" ] || fail "the run's folder holds no list of the user's folders"
cp -p "$run/user-folders-before.txt" "$work/before.txt"

# Another ctest run in the same build, with only the fixture's two tests and a user of its
# own; prints the folder it had.
other_run() {
  local name=$1 status=0 folder
  mkdir -p "$work/$name/home"
  env HOME="$work/$name/home" XDG_DATA_HOME="$work/$name/data" XDG_CONFIG_HOME="$work/$name/config" \
    XDG_CACHE_HOME="$work/$name/cache" \
    ctest --test-dir "$build" -R '^Package\.UserFolders(Before|After)$' --output-on-failure -V > "$work/$name.log" 2>&1 ||
    status=$?
  sed 's/^/  /' "$work/$name.log" >&2
  [ "$status" -eq 0 ] || fail "the $name run ended with status $status"
  folder=$(sed -n "s/^[0-9]*: This run's test folders: //p" "$work/$name.log")
  [ -n "$folder" ] || fail "the $name run named no folder of its own"
  echo "$folder"
}

echo "== a second ctest run in the same build"
second=$(other_run second)
[ "$second" != "$run" ] || fail "the second run had this run's folder"
[ -f "$second/user-folders-before.txt" ] || fail "the second run kept no list in its own folder"
# The second run's user is another one, so its list differs from this run's.
cmp -s "$run/user-folders-before.txt" "$work/before.txt" || fail "the second run changed this run's list of the user's folders"
echo "== a third one, once the second has ended"
third=$(other_run third)
[ "$third" != "$second" ] && [ "$third" != "$run" ] || fail "the third run had another run's folder"
[ ! -e "$second" ] || fail "the third run kept the folder of the second, which has ended"
[ -f "$run/user-folders-before.txt" ] || fail "the third run removed the folder of this run, which goes on"
cmp -s "$run/user-folders-before.txt" "$work/before.txt" || fail "the third run changed this run's list of the user's folders"
echo "all checks held"
