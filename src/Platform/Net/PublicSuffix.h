#pragma once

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

}  // namespace ztk::platform
