#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "View/SignInSites.h"
#include "View/WebViewHelper.h"

namespace ztk::detail {
namespace {

platform::HttpCookiePtr cookieFor(const std::string& domain) {
  return platform::HttpCookie::make({{platform::HttpCookieName, std::string("c")},
                                     {platform::HttpCookieValue, std::string("1")},
                                     {platform::HttpCookieDomain, domain},
                                     {platform::HttpCookiePath, std::string("/")}});
}

struct SiteCase {
  const char* signInUrl;
  std::vector<std::string> cookieDomains;
  std::vector<std::string> inside;
  std::vector<std::string> outside;
};

// The sign-in's sites are schemeful: scheme and registrable domain, ports left out; an IP
// address and a name without a registrable domain stand for themselves.
TEST(SignInSites, AreTheSchemeAndRegistrableDomainOfThePageAndOfTheCookies) {
  const std::vector<SiteCase> cases{
      {"https://login.example.co.uk/flix",
       {".media.example.net"},
       {"https://www.example.co.uk/", "https://example.co.uk:8443/x", "https://LOGIN.example.co.uk/",
        "https://a.media.example.net/", "https://example.net/"},
       {"http://login.example.co.uk/", "https://co.uk/", "https://example.com/", "https://example.co.uk.evil.test/",
        "http://example.net/"}},
      {"http://127.0.0.1:8080/signin",
       {},
       {"http://127.0.0.1/", "http://127.0.0.1:9999/page"},
       {"http://localhost:8080/", "http://127.0.0.2:8080/", "https://127.0.0.1:8080/", "http://1.127.0.0.1/"}},
      {"http://localhost:1/",
       {},
       {"http://localhost:2/", "http://LOCALHOST/"},
       {"http://a.localhost:1/", "http://127.0.0.1:1/"}},
      {"http://[::1]:8080/", {}, {"http://[::1]:9/"}, {"http://[::2]:8080/", "http://127.0.0.1:8080/"}},
      {"https://anna.github.io/", {}, {"https://x.anna.github.io/"}, {"https://bob.github.io/", "https://github.io/"}},
      {"https://a.example.test/", {"10.0.0.1"}, {"https://b.example.test/", "https://10.0.0.1:1/"}, {"https://test/"}},
      {"ftp://files.example.com/", {"example.com"}, {}, {"ftp://files.example.com/", "https://example.com/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signInUrl);
    std::vector<platform::HttpCookiePtr> cookies;
    for (const auto& domain : c.cookieDomains) cookies.push_back(cookieFor(domain));
    cookies.push_back(nullptr);
    const SignInSites sites(std::string(c.signInUrl), cookies);
    for (const auto& url : c.inside) EXPECT_TRUE(sites.contains(url)) << url;
    for (const auto& url : c.outside) EXPECT_FALSE(sites.contains(url)) << url;
    for (const auto& url : {"", "about:blank", "file:///etc/passwd", "data:text/html,x", "not a url"}) {
      EXPECT_FALSE(sites.contains(url)) << url;
    }
  }
  EXPECT_TRUE(SignInSites(std::nullopt, {}).sites().empty());
}

TEST(SignInSites, OriginsAreWrittenAsThePagesLocationWritesThem) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"https://Login.Example.com:443/x?y#z", "https://login.example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:80/", "https://example.com:80"},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
      {"http://[::1]/", "http://[::1]"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(WebViewHelper::webOrigin(url), origin) << url;
  EXPECT_EQ(SignInSites::siteOf("https://www.example.co.uk:8443/x"), "https://example.co.uk");
  EXPECT_EQ(SignInSites::siteOf("http://localhost:5/"), "http://localhost");
}

}  // namespace
}  // namespace ztk::detail
