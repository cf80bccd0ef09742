#!/usr/bin/env bash
# Lists what the SDK keeps in the folders of the user who runs the tests (data, config and
# cache folders, under their XDG names and under the home folder) and the items of its schema
# in the session's Secret Service, when one runs: "record FILE" writes the list before the
# first test, "compare FILE" fails, showing the difference, when the list after the last test
# is not the same. The tests run with folders of their own in the build tree, so nothing of
# the user's may appear or change.
# Usage: user-folders.sh record|compare FILE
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

case $mode in
  record)
    list > "$file"
    echo "The user's SDK folders before the tests:"
    cat "$file"
    ;;
  compare)
    [ -f "$file" ] || { echo "no list of the user's SDK folders from before the tests: $file" >&2; exit 1; }
    if ! diff -u "$file" <(list); then
      echo "FAILED: the tests changed the SDK's folders or keyring items of the user who ran them (above)" >&2
      exit 1
    fi
    echo "The user's SDK folders are as they were before the tests"
    ;;
  *)
    echo "usage: $0 record|compare FILE" >&2
    exit 2
    ;;
esac
