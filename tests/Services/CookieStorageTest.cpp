#include <gtest/gtest.h>

#include "Services/HttpClient/CookieStorage.h"

namespace ztk::detail {
namespace {

using namespace platform;
using Clock = std::chrono::system_clock;

HttpCookiePtr cookie(const std::string& name, const std::string& domain, const std::string& path = "/",
                     bool secure = false, std::optional<Clock::time_point> expires = std::nullopt,
                     const std::string& value = "v") {
  HttpCookieProperties p{{HttpCookieName, name},
                         {HttpCookieValue, value},
                         {HttpCookieDomain, domain},
                         {HttpCookiePath, path},
                         {HttpCookieSecure, secure}};
  if (expires) p[HttpCookieExpires] = *expires;
  return HttpCookie::make(p);
}

Url url(const char* text) { return *Url::parse(text); }

std::vector<std::string> names(const std::vector<HttpCookiePtr>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c->name() + "@" + c->domain() + c->path() + "=" + c->value());
  return out;
}

TEST(CookieStorage, MatchesUrls) {
  struct Case {
    const char* domain;
    const char* path;
    bool secure;
    const char* url;
    bool sent;
  } cases[] = {
      {"ztk.test", "/", false, "https://a.ztk.test/", true},
      {".ztk.test", "/", false, "https://a.ztk.test/", true},
      {"ztk.test", "/", false, "https://ztk.test/", true},
      {"tk.test", "/", false, "https://ztk.test/", false},  // text suffix without a dot boundary
      {"ZTK.Test", "/", false, "https://ztk.test/", true},
      {"127.0.0.1", "/", false, "http://localhost/", true},
      {"localhost.local", "/", false, "http://localhost/", true},
      {"localhost.local", "/", false, "http://127.0.0.1/", true},
      {"localhost", "/", false, "http://[::1]/", true},
      {"ztk.test", "/", false, "http://localhost/", false},
      {"ztk.test", "/acc", false, "https://ztk.test/account", true},  // plain text prefix
      {"ztk.test", "/acc", false, "https://ztk.test", false},         // an empty path gets only "/"
      {"ztk.test", "/", true, "HTTPS://ztk.test/", true},
      {"ztk.test", "/", true, "http://ztk.test/", false},
  };
  for (const auto& c : cases) {
    CookieStorage jar;
    jar.setCookie(cookie("a", c.domain, c.path, c.secure));
    EXPECT_EQ(jar.cookiesForURL(url(c.url)).has_value(), c.sent) << c.domain << c.path << " " << c.url;
  }
}

TEST(CookieStorage, StoresInOrderReplacingNamesakes) {
  CookieStorage jar;
  jar.setCookies({cookie("a", "ztk.test"), cookie("b", "ztk.test"), cookie("a", "ZTK.test")});
  jar.setCookie(cookie("a", "ztk.test", "/", false, std::nullopt, "new"));
  EXPECT_EQ(names(jar.cookies()), (std::vector<std::string>{"b@ztk.test/=v", "a@ZTK.test/=v", "a@ztk.test/=new"}));
  // Both letter cases match the same URL.
  EXPECT_EQ(jar.cookiesForURL(url("https://ztk.test/"))->size(), 3u);
  // Empty paths and domains are ignored; an expired cookie deletes its namesake.
  jar.setCookie(cookie("c", "ztk.test", ""));
  jar.setCookie(cookie("d", "", "/"));
  jar.setCookie(cookie("b", "ztk.test", "/", false, Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(names(jar.cookies()), (std::vector<std::string>{"a@ZTK.test/=v", "a@ztk.test/=new"}));
  jar.deleteCookie(cookie("a", "ZTK.test"));
  jar.deleteCookie(nullptr);
  jar.setCookie(nullptr);
  EXPECT_EQ(names(jar.cookies()), (std::vector<std::string>{"a@ztk.test/=new"}));
  jar.removeAllCookies();
  EXPECT_FALSE(jar.cookiesForURL(url("https://ztk.test/")).has_value());
}

TEST(CookieStorage, ExpiryFollowsTheCookieDate) {
  EXPECT_TRUE(
      CookieStorage::hasCookieExpired(*cookie("x", "ztk.test", "/", false, Clock::now() - std::chrono::hours(1))));
  EXPECT_FALSE(
      CookieStorage::hasCookieExpired(*cookie("x", "ztk.test", "/", false, Clock::now() + std::chrono::hours(1))));
  EXPECT_FALSE(CookieStorage::hasCookieExpired(*cookie("session", "ztk.test")));
}

TEST(CookieStorage, AcceptPolicies) {
  struct Case {
    std::uint32_t policy;
    std::optional<const char*> mainDocument;
    const char* url;
    bool stored;
  } cases[] = {
      {0, std::nullopt, "https://a.ztk.test/", true},        {1, std::nullopt, "https://a.ztk.test/", false},
      {2, std::nullopt, "https://a.ztk.test/", false},  // no main document: cookies of tasks are never kept
      {2, "https://ztk.test/", "https://a.ztk.test/", true}, {2, "https://other.test/", "https://a.ztk.test/", false},
      {7, std::nullopt, "https://a.ztk.test/", true},
  };
  for (const auto& c : cases) {
    CookieStorage jar;
    jar.setCookieAcceptPolicy(static_cast<HttpCookieAcceptPolicy>(c.policy));
    EXPECT_EQ(static_cast<std::uint32_t>(jar.cookieAcceptPolicy()), c.policy);
    std::optional<Url> main;
    if (c.mainDocument) main = url(*c.mainDocument);
    jar.setCookies({cookie("a", "ztk.test")}, url(c.url), main);
    EXPECT_EQ(jar.cookies().size(), c.stored ? 1u : 0u) << c.policy << " " << c.mainDocument.value_or("-");
  }
  // Whatever the policy, cookies arriving for a URL never name a public suffix of another host.
  CookieStorage suffixes;
  suffixes.setCookies({cookie("suffix", ".co.uk"), cookie("bare", "github.io"), cookie("site", "shop.co.uk")},
                      url("https://www.shop.co.uk/"), std::nullopt);
  suffixes.setCookies({cookie("own", "github.io")}, url("https://github.io/"), std::nullopt);
  EXPECT_EQ(names(suffixes.cookies()), (std::vector<std::string>{"site@shop.co.uk/=v", "own@github.io/=v"}));

  CookieStorage never;
  never.setCookieAcceptPolicy(HttpCookieAcceptPolicy::Never);
  never.setCookie(cookie("a", "ztk.test"));
  never.setCookies({cookie("b", "ztk.test")});
  EXPECT_TRUE(never.cookies().empty());
}

// A cookie goes to every host under its domain: the jar keeps none for a domain that nobody
// owns as a whole, whichever road the script takes. Only a URL's own host may keep a cookie
// for itself even when it is such a suffix.
TEST(CookieStorage, RefusesCookiesForWholeSuffixes) {
  struct Case {
    const char* domain;
    std::optional<const char*> url;  // none: setCookie() and setCookies() without a URL
    bool stored;
  } cases[] = {
      {".com", std::nullopt, false},
      {"com", std::nullopt, false},
      {".test", std::nullopt, false},
      {"TEST", std::nullopt, false},
      {"co.uk", std::nullopt, false},
      {".github.io", std::nullopt, false},
      {"ztk.test", std::nullopt, true},
      {".shop.co.uk", std::nullopt, true},
      {"localhost", std::nullopt, true},
      {"localhost.local", std::nullopt, true},
      {"127.0.0.1", std::nullopt, true},
      {".test", "https://shop.ztk.test/", false},
      {"test", "https://test/", true},  // the suffix's own host
      {"github.io", "https://github.io/", true},
      {"co.uk", "https://shop.co.uk/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.url.value_or("without a URL"));
    if (c.url) {
      CookieStorage jar;
      jar.setCookies({cookie("a", c.domain)}, url(*c.url), std::nullopt);
      EXPECT_EQ(jar.cookies().size(), c.stored ? 1u : 0u);
      continue;
    }
    CookieStorage one, many;
    one.setCookie(cookie("a", c.domain));
    many.setCookies({cookie("a", c.domain), cookie("kept", "ztk.test")});
    EXPECT_EQ(one.cookies().size(), c.stored ? 1u : 0u);
    EXPECT_EQ(many.cookies().size(), c.stored ? 2u : 1u) << "the other cookies of the list are kept";
  }
  // What a refused cookie would have done: reach every host under the suffix.
  CookieStorage jar;
  jar.setCookie(cookie("planted", ".test"));
  EXPECT_FALSE(jar.cookiesForURL(url("https://bank.test/")).has_value());
}

}  // namespace
}  // namespace ztk::detail
