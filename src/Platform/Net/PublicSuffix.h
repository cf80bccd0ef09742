#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztk::platform {

// Whether `domain` (without a leading dot; ASCII letters in any case) is a public suffix:
// a name such as "com", "co.uk" or "github.io" under which unrelated parties own names. The
// list is libpsl's built-in copy of the Public Suffix List. Its implicit rule that every
// unlisted top-level label is a suffix is not applied, so "localhost" and private test
// domains are not suffixes. Safe from any thread.
bool isPublicSuffix(std::string_view domain);

// Whether a cookie for `cookieDomain` (a leading dot allowed) that came from `host` must be
// refused because its domain is a public suffix: every site under the suffix would receive
// it. The suffix's own host may set a cookie for itself (RFC 6265, section 5.3, step 5).
bool isPublicSuffixCookieDomain(std::string_view cookieDomain, std::string_view host);

// The registrable domain of a host name (ASCII letters in any case): its public suffix with
// the one label before it ("example.co.uk" for "www.example.co.uk"), in lower case. Here the
// list's implicit rule holds, as it does for sites: an unlisted top-level label is a suffix,
// so "a.example.test" gives "example.test". None for a name that is a suffix itself or a
// single label ("localhost", "co.uk"). Not for IP addresses, which have no registrable
// domain: the caller tells them apart first.
std::optional<std::string> registrableDomain(std::string_view host);

}  // namespace ztk::platform
