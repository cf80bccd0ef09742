#!/usr/bin/env bash
# A host developer's first run against the sandbox, from an installed prefix alone: installs a
# built SDK (with the sandbox program) into a fresh prefix, builds the shipped host without a
# window (examples/HeadlessHost, which includes only the umbrella header) with its own
# CMakeLists.txt against it, starts the prefix's own `ztk-sandbox` with --consents-answered
# and runs the host with no display, through the sandbox's proxy and trusting its CA through
# SSL_CERT_FILE (scripts/with-sandbox.sh): it lists the services, fetches content and
# searches, and its terminal shows no warning.
# Usage: check-sandbox.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source "$here/installed-prefix.sh"
install_prefix "$build" "$2"
sandbox=$prefix/bin/ztk-sandbox
[ -x "$sandbox" ] || fail "no $sandbox"
"$sandbox" --help > "$work/sandbox-help.txt"
grep -q "ProxyPort" "$work/sandbox-help.txt" || fail "ztk-sandbox --help does not say how a host reaches it"
grep -q -- "--consents-answered" "$work/sandbox-help.txt" || fail "ztk-sandbox --help does not name --consents-answered"

echo "== examples/HeadlessHost"
build_project "$here/../../examples/HeadlessHost" "$work/headless-host" -DCMAKE_CXX_FLAGS=-Werror
status=0
bash "$here/../../scripts/with-sandbox.sh" --consents-answered "$work/run" "$sandbox" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/headless-host/headless-host" > "$work/headless-host.log" 2>&1 || status=$?
cat "$work/headless-host.log"
[ "$status" -eq 0 ] || fail "headless-host ended with status $status"
# The fixtures' services of both content bases, a linked one among them. Both bases list one
# of them, under the same name.
sed -n '/^services: /,/^linked services: /p' "$work/headless-host.log" > "$work/listing.txt"
for service in Streamflix "Cinema Plus" Kidstube; do
  grep -qxE "  ($service)( \(linked\))?" "$work/listing.txt" || fail "$service is not listed"
done
grep -qE "^  Cinema Plus \(linked\)$" "$work/headless-host.log" || fail "headless-host lists no linked service"
grep -qE "^  [^/]+ / Cinema Plus: " "$work/headless-host.log" || fail "headless-host shows no content"
grep -qE "^  Cinema Plus: Noir$" "$work/headless-host.log" || fail "headless-host's search found nothing"
if grep -iE "warn|critical" "$work/headless-host.log"; then fail "headless-host's terminal shows a warning"; fi
echo "all checks held"
