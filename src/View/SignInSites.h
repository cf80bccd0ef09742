#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Net/HttpCookie.h"

namespace ztk::detail {

// The sites a sign-in belongs to: the sign-in screen answers a page's own scripts only on
// documents of these sites.
//
// A site is a scheme with a registrable domain ("https://example.co.uk"), by the public
// suffix list the cookies use: every host under that domain, on any port, belongs to it. An
// IP address, or a name that has no registrable domain ("localhost", a public suffix), is a
// site of its own. Only http and https URLs have sites here.
class SignInSites {
 public:
  SignInSites() = default;
  // The sites of the configured page and of each configured cookie's domain, the cookies'
  // under the page's scheme. None when the page's URL is not http or https.
  SignInSites(const std::optional<std::string>& signInUrl, const std::vector<platform::HttpCookiePtr>& cookies);

  // "scheme://domain" of an http or https URL; none for any other text.
  static std::optional<std::string> siteOf(std::string_view url);

  bool contains(std::string_view url) const;
  const std::set<std::string>& sites() const { return sites_; }

 private:
  std::set<std::string> sites_;
};

}  // namespace ztk::detail
