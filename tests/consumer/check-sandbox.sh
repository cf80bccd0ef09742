#!/usr/bin/env bash
# A host developer's first run against the sandbox, from an installed prefix alone: installs a
# built SDK (with the sandbox program) into a fresh prefix, builds the host project here
# against it, starts the prefix's own `ztk-sandbox` and lets `list-services` list the
# services through the sandbox's proxy, trusting its CA through SSL_CERT_FILE
# (scripts/with-sandbox.sh).
# Usage: check-sandbox.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source "$here/installed-prefix.sh"
install_prefix "$build" "$2"
sandbox=$prefix/bin/ztk-sandbox
[ -x "$sandbox" ] || fail "no $sandbox"
"$sandbox" --help | grep -q "ProxyPort" || fail "ztk-sandbox --help does not say how a host reaches it"

build_consumer
# The fixtures' services of both content bases, a linked one among them. Both bases list the
# same service under two names, and the listing keeps the name of the base that answered last.
bash "$here/../../scripts/with-sandbox.sh" "$work/run" "$sandbox" \
  "$work/cmake/list-services" Streamflix "Cinema Plus HD|Cinema Plus" Kidstube | tee "$work/list-services.log"
grep -qE "^  Cinema Plus( HD)? \(linked\)$" "$work/list-services.log" || fail "the linked service is not shown as linked"
echo "all checks held"
