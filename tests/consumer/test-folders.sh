#!/bin/sh
# Runs a test program in the test folders of the ctest run that started it: those of
# ZTK_TEST_RUN, which ctest names as it starts (cmake/TestRuns.cmake), or FALLBACK's where it
# named none (a build listing the program's tests, ctest started in a subfolder of the
# build). Its home, data, config, cache and state folders are there, and its session bus
# address names no bus, so that nothing of the user's is read or written.
# Usage: test-folders.sh FALLBACK PROGRAM [ARGUMENT...]
fallback=$1
shift
folders=${ZTK_TEST_RUN:-$fallback}
[ -d "$folders/home" ] || mkdir -p "$folders/home" || exit 1
export HOME="$folders/home" XDG_DATA_HOME="$folders/data" XDG_CONFIG_HOME="$folders/config" \
  XDG_CACHE_HOME="$folders/cache" XDG_STATE_HOME="$folders/state" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$folders/no-session-bus"
exec "$@"
