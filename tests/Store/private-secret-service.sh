#!/bin/sh
# Runs a test program against a Secret Service of its own: a private session bus with a
# freshly unlocked gnome-keyring whose files live in a temporary home, so the keyring of
# the user who runs the tests is neither read nor changed.
# Usage: private-secret-service.sh PROGRAM [ARGS...]
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ztk-secret-service-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" \
       XDG_CACHE_HOME="$scratch/home/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export ZTK_TEST_PRIVATE_SECRET_SERVICE=1

if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  # The password only unlocks the throw-away keyring created in the temporary home; the tests
  # that lock it unlock it again with it (as the daemon read it, with the line's end). The
  # daemon is stopped by its process id, asked from the private bus, once the program ends.
  export ZTK_TEST_KEYRING_PASSWORD='ztk-test-keyring
'
  status=0
  dbus-run-session -- sh -c '
    printf %s "$ZTK_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    status=0
    "$@" || status=$?
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
          --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
          sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    exit $status' sh "$@" || status=$?
  exit $status
fi
# Without the tools no Secret Service can be started; an unreachable bus makes the
# program skip its Secret Service tests instead of reaching any other session's service.
status=0
DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/runtime/no-bus" "$@" || status=$?
exit $status
