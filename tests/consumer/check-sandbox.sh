#!/usr/bin/env bash
# A host developer's first run against the sandbox, from an installed prefix alone: installs a
# built SDK (with the sandbox program) into a fresh prefix, builds the installed copy of the
# host without a window (HeadlessHost, in the development package's examples, which includes
# only the umbrella header) with its own CMakeLists.txt against it, starts the prefix's own
# `ztk-sandbox` with --consents-answered and runs the host with no display, through the
# sandbox's proxy and trusting its CA through SSL_CERT_FILE (scripts/with-sandbox.sh): it
# lists the services (a broken link labelled as one) in the order the back-end answers in,
# fetches content and searches, and its terminal shows no warning but the SDK's notice that
# SSL_CERT_FILE's CA is trusted (and, in a build with the test keys, that it is not for
# release), which its log delegate prints. Without SSL_CERT_FILE the same host fails, and names
# the certificate error beneath the SDK's -20000; with no API key and without SSL_CERT_FILE it
# says what to do about both. Its usage goes to stdout for --help, to stderr with status 2 for
# a bad argument. The example folder has its README, and the installed umbrella header,
# compiled without C++20, says at once that it needs it; a single header that needs nothing of
# C++20 still compiles there.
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

echo "== the installed headers without C++20"
# A host built with an older standard learns at once what is wrong, from the first error.
printf '#include <ZandrelTetherKit/ZandrelTetherKit.h>\nint main() { return 0; }\n' > "$work/cxx17.cpp"
for compiler in g++ clang++; do
  command -v "$compiler" > /dev/null || continue
  status=0
  "$compiler" -std=c++17 -fsyntax-only -I"$prefix/include" "$work/cxx17.cpp" > "$work/cxx17-$compiler.log" 2>&1 ||
    status=$?
  [ "$status" -ne 0 ] || fail "$compiler -std=c++17 compiled the public headers"
  first=$(grep -m1 -E ": (fatal )?error:" "$work/cxx17-$compiler.log" || true)
  [[ $first == *"ZandrelTetherKit needs C++20: compile with -std=c++20"* ]] ||
    fail "$compiler -std=c++17: the first error does not say that C++20 is needed: $first"
  printf '#include <ZandrelTetherKit/HostInfo.h>\nint main() { return 0; }\n' > "$work/cxx17-one.cpp"
  "$compiler" -std=c++17 -fsyntax-only -I"$prefix/include" "$work/cxx17-one.cpp" > "$work/cxx17-one-$compiler.log" 2>&1 ||
    fail "$compiler -std=c++17 no longer compiles ZandrelTetherKit/HostInfo.h alone: $(head -3 "$work/cxx17-one-$compiler.log")"
done

echo "== the installed examples/HeadlessHost"
example=$prefix/share/doc/libzandreltetherkit-dev/examples/HeadlessHost
[ -f "$example/CMakeLists.txt" ] && [ -f "$example/main.cpp" ] || fail "no HeadlessHost project in $example"
[ -f "$example/README.md" ] || fail "no README.md beside the HeadlessHost project in $example"
grep -q "SSL_CERT_FILE" "$example/README.md" || fail "the example's README does not say how the sandbox's CA is trusted"
build_project "$example" "$work/headless-host" -DCMAKE_CXX_FLAGS=-Werror
host=$work/headless-host/headless-host

# --help asks for the usage, which goes to stdout; a bad argument gets it on stderr, with 2.
status=0
"$host" --help > "$work/help.out" 2> "$work/help.err" || status=$?
[ "$status" -eq 0 ] || fail "headless-host --help ended with status $status"
grep -q "^Usage: .*--proxy HOST:PORT" "$work/help.out" || fail "headless-host --help printed no usage on stdout"
[ ! -s "$work/help.err" ] || fail "headless-host --help wrote to stderr: $(cat "$work/help.err")"
for arguments in "" "--proxy" "--proxy 127.0.0.1" "--proxy 127.0.0.1:0" "--proxy 127.0.0.1:8899x" \
  "--proxy 127.0.0.1:8899 --unknown x" "--search noir" "--proxy 127.0.0.1:8899 --key"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "$host" $arguments > "$work/bad.out" 2> "$work/bad.err" || status=$?
  [ "$status" -eq 2 ] || fail "headless-host $arguments ended with status $status, not 2"
  grep -q "^Usage: " "$work/bad.err" || fail "headless-host $arguments printed no usage on stderr"
  [ ! -s "$work/bad.out" ] || fail "headless-host $arguments wrote to stdout: $(cat "$work/bad.out")"
done

status=0
bash "$here/../../scripts/with-sandbox.sh" --consents-answered "$work/run" "$sandbox" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$host" > "$work/headless-host.log" 2>&1 || status=$?
cat "$work/headless-host.log"
[ "$status" -eq 0 ] || fail "headless-host ended with status $status"
# The fixtures' services of both content bases, a linked one and one whose link is broken
# among them. Both bases list one of them, under the same name.
sed -n '/^services: /,/^linked services: /p' "$work/headless-host.log" > "$work/listing.txt"
for service in Streamflix "Cinema Plus" Kidstube; do
  grep -qxE "  ($service)( \((linked|link broken: sign in again)\))?" "$work/listing.txt" || fail "$service is not listed"
done
order=$(sed -n '/^  /{s/^  //;s/ (.*)$//;p}' "$work/listing.txt" | paste -sd,)
[ "$order" = "Streamflix,Cinema Plus,Kidstube" ] ||
  fail "the services are not listed in the order the back-end answers in (its first base's, then its second's): $order"
grep -qE "^  Cinema Plus \(linked\)$" "$work/listing.txt" || fail "headless-host lists no linked service"
grep -qxF "  Kidstube (link broken: sign in again)" "$work/listing.txt" ||
  fail "headless-host does not label Kidstube's broken link as broken"
grep -qE "^  [^/]+ / Cinema Plus: " "$work/headless-host.log" || fail "headless-host shows no content"
grep -qE "^  Cinema Plus: Noir$" "$work/headless-host.log" || fail "headless-host's search found nothing"
# The SDK's warnings and errors reach the terminal through the host's log delegate. With
# everything set right the only ones are the notice that the CA of SSL_CERT_FILE is trusted and,
# in a build with the test keys, that the build is not for release.
grep -qE "^ZandrelTetherKit warning: .*\(SSL_CERT_FILE\) signed their certificate" "$work/headless-host.log" ||
  fail "headless-host's log delegate does not show the SDK's warnings"
if grep -iE "warn|critical|^ZandrelTetherKit error" "$work/headless-host.log" |
  grep -vE "^ZandrelTetherKit warning: .*(\(SSL_CERT_FILE\) signed their certificate|runs with TEST keys)"; then
  fail "headless-host's terminal shows a warning"
fi

echo "== the same host without SSL_CERT_FILE"
# The sandbox's certificates are then untrusted: the listing ends with -20000, and the host
# prints the error beneath it too, with its domain, code and text.
status=0
bash "$here/../../scripts/with-sandbox.sh" --consents-answered "$work/untrusted" "$sandbox" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u SSL_CERT_FILE "$host" > "$work/untrusted.log" 2>&1 || status=$?
cat "$work/untrusted.log"
[ "$status" -eq 1 ] || fail "headless-host without SSL_CERT_FILE ended with status $status, not 1"
grep -qE "^services: 0, error -20000 \([^)]+\): .+ Caused by error -1202 \([^)]+\): .+" "$work/untrusted.log" ||
  fail "headless-host does not name the certificate error beneath -20000"

echo "== the same host with no API key and without SSL_CERT_FILE"
# It says what to do about both: its log delegate shows the SDK's warning that the key is
# missing, and the error it receives has the remedy for the untrusted CA as its failure reason.
status=0
bash "$here/../../scripts/with-sandbox.sh" --consents-answered "$work/unkeyed" "$sandbox" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u SSL_CERT_FILE "$host" --key "" > "$work/unkeyed.log" 2>&1 || status=$?
cat "$work/unkeyed.log"
[ "$status" -eq 1 ] || fail "headless-host with no key and without SSL_CERT_FILE ended with status $status, not 1"
grep -qE "^ZandrelTetherKit warning: .*No API key: set it with ConnectOptions::setKey\(\) or as \"Key\"" \
  "$work/unkeyed.log" || fail "headless-host with no key does not say how to set one"
grep -qE "^services: 0, error -20000 \([^)]+\): .+ Reason: SSL_CERT_FILE is not set: .+ names its file\. Caused by error -1202 " \
  "$work/unkeyed.log" || fail "headless-host without SSL_CERT_FILE does not say how the sandbox's CA is trusted"
echo "all checks held"
