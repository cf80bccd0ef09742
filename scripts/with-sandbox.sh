#!/usr/bin/env bash
# Runs a host program against a sandbox back-end of its own: starts SANDBOX (ztk-sandbox) on
# free ports with its CA file in WORK, waits for it to say "ready", then runs COMMAND with
# its ARGS followed by `--proxy 127.0.0.1:PORT`, with SSL_CERT_FILE naming the sandbox's CA
# and the user's data, config and cache folders in WORK/home (so the run leaves nothing in
# the user's own). Stops the sandbox afterwards; the exit status is the command's, or 1 when
# the sandbox did not start or did not stop cleanly. The sandbox's output is in
# WORK/sandbox.log.
# Options before WORK (such as --consents-answered) are handed to the sandbox.
# Usage: with-sandbox.sh [SANDBOX-OPTION...] WORK SANDBOX COMMAND [ARGS...]
set -euo pipefail
sandbox_options=()
while [ $# -gt 0 ] && [[ $1 == --* ]]; do
  sandbox_options+=("$1")
  shift
done
[ $# -ge 3 ] || { echo "usage: $0 [SANDBOX-OPTION...] WORK SANDBOX COMMAND [ARGS...]" >&2; exit 2; }
work=$1
sandbox=$2
shift 2
rm -rf "$work"
mkdir -p "$work/home"
work=$(cd "$work" && pwd)

fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/sandbox.log" ] && sed 's/^/  sandbox: /' "$work/sandbox.log" >&2
  exit 1
}

# The sandbox writes into a FIFO that this script reads line by line, each read bounded, until
# "ready"; a reader in the background then drains the rest, so the sandbox never blocks on a
# full pipe.
mkfifo "$work/sandbox.out"
"$sandbox" "${sandbox_options[@]}" --ca-file "$work/sandbox-ca.pem" > "$work/sandbox.out" 2>&1 &
pid=$!
stop_sandbox() {
  if [ -n "${pid:-}" ]; then
    kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  fi
}
trap stop_sandbox EXIT
exec 3< "$work/sandbox.out"
proxy=
ready=
while IFS= read -r -t 120 line <&3; do
  printf '%s\n' "$line" >> "$work/sandbox.log"
  case $line in
    "proxy: "*) proxy=${line#proxy: } ;;
    ready) ready=1; break ;;
  esac
done
if [ -z "$ready" ] || [ -z "$proxy" ]; then fail "the sandbox did not start"; fi
cat <&3 >> "$work/sandbox.log" &
drain=$!

status=0
env SSL_CERT_FILE="$work/sandbox-ca.pem" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache" "$@" --proxy "$proxy" || status=$?

kill -TERM "$pid"
sandbox_status=0
wait "$pid" || sandbox_status=$?
pid=
wait "$drain" || true
exec 3<&-
[ "$sandbox_status" -eq 0 ] || fail "the sandbox ended with status $sandbox_status"
exit "$status"
