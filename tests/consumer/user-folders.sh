#!/usr/bin/env bash
# Lists what the SDK keeps in the folders of the user who runs the tests (data, config and
# cache folders, under their XDG names and under the home folder) and the items of its schema
# in the session's Secret Service, when one runs: "record FILE" writes the list before the
# first test, "compare FILE" fails, showing the difference, when the list after the last test
# is not the same. The tests run with folders of their own in the build tree, so nothing of
# the user's may appear or change.
# Around a ctest run (the fixture ztk_user_folders), "begin FALLBACK" makes the run's own test
# folders (ZTK_TEST_RUN, see cmake/TestRuns.cmake), records the list there and removes the
# folders of the runs that have ended, and "end FALLBACK" compares with that list; where
# ctest named no run, the list is kept in FALLBACK, as one run at a time shares it.
# Usage: user-folders.sh record|compare FILE
#        user-folders.sh begin|end FALLBACK
set -euo pipefail
mode=$1 file=$2

bases=()
for variable in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME; do
  value=${!variable:-}
  [[ $value == /* ]] && bases+=("$value")
done
if [[ ${HOME:-} == /* ]]; then bases+=("$HOME/.local/share" "$HOME/.config" "$HOME/.cache"); fi

list() {
  local base name path
  for base in "${bases[@]}"; do
    for name in ZandrelTetherKit ztk_otel ztk_webkit; do
      path=$base/$name
      if [ -e "$path" ] || [ -L "$path" ]; then
        # Kind, mode, size, change time and name of every entry; a link's target too.
        find "$path" -printf '%y %m %s %T@ %p -> %l\n' | LC_ALL=C sort
      else
        echo "absent $path"
      fi
    done
  done | LC_ALL=C sort -u
  # The Secret Service's items of the SDK's schema, by their object paths (never their
  # secrets); asked only of a service that already runs, so that none is started.
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v gdbus > /dev/null &&
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2> /dev/null | grep -q true; then
    echo "secret service items:"
    timeout 10 gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.SearchItems "{'xdg:schema': 'org.zandrel.TetherKit.GenericPassword'}" \
      2>&1 || true
  fi
}

record() {
  list > "$1"
  echo "The user's SDK folders before the tests:"
  cat "$1"
}

compare() {
  [ -f "$1" ] || { echo "no list of the user's SDK folders from before the tests: $1" >&2; exit 1; }
  if ! diff -u "$1" <(list); then
    echo "FAILED: the tests changed the SDK's folders or keyring items of the user who ran them (above)" >&2
    exit 1
  fi
  echo "The user's SDK folders are as they were before the tests"
}

# The folders of the runs whose ctest has ended (a folder is named "<start>-<ctest's pid>").
# They stay until then: ctest may start the fixture's last test while a test whose name
# another test shares still runs.
prune_ended_runs() {
  local ctest runs folder pid
  ctest=$(cat "/proc/$PPID/comm")  # this run's ctest started this script
  runs=$(dirname "$run")
  [[ $runs == */test-runs ]] || return 0
  for folder in "$runs"/*; do
    [[ ${folder##*/} =~ ^[0-9]{8}T[0-9]{12}-([0-9]+)$ ]] && [ -d "$folder" ] && [ "$folder" != "$run" ] || continue
    pid=${BASH_REMATCH[1]}
    [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "$ctest" ] || rm -rf "$folder"
  done
}

run=${ZTK_TEST_RUN:-}
case $mode in
  record) record "$file" ;;
  compare) compare "$file" ;;
  begin)
    if [ -z "$run" ]; then
      mkdir -p "$file"
      record "$file/user-folders-before.txt"
      exit 0
    fi
    mkdir -p "$run/home"
    echo "This run's test folders: $run"
    prune_ended_runs
    # A repeated fixture (ctest --repeat) keeps the list made before the run's first test.
    [ -f "$run/user-folders-before.txt" ] || record "$run/user-folders-before.txt"
    ;;
  end)
    if [ -z "$run" ]; then
      compare "$file/user-folders-before.txt"
      exit 0
    fi
    compare "$run/user-folders-before.txt"
    ;;
  *)
    echo "usage: $0 record|compare FILE | begin|end FALLBACK" >&2
    exit 2
    ;;
esac
