#include <gtest/gtest.h>

#include "Platform/Net/HttpCookieStorage.h"

namespace ztk::platform {
namespace {

using Clock = std::chrono::system_clock;

HttpCookiePtr cookie(const std::string& name, const std::string& domain, const std::string& path = "/",
                     bool secure = false, std::optional<Clock::time_point> expires = std::nullopt) {
  HttpCookieProperties p{{HttpCookieName, name},
                         {HttpCookieValue, std::string("v")},
                         {HttpCookieDomain, domain},
                         {HttpCookiePath, path},
                         {HttpCookieSecure, secure}};
  if (expires) p[HttpCookieExpires] = *expires;
  return HttpCookie::make(p);
}

Url url(const char* text) { return *Url::parse(text); }

std::vector<std::string> names(const std::optional<std::vector<HttpCookiePtr>>& cookies) {
  std::vector<std::string> out;
  if (cookies) {
    for (const auto& c : *cookies) out.push_back(c->name());
  }
  return out;
}

TEST(InMemoryCookieStore, MatchesDomainPathAndScheme) {
  struct Case {
    const char* domain;
    const char* path;
    bool secure;
    const char* url;
    bool sent;
  } cases[] = {
      {"www.ztk.test", "/", false, "https://www.ztk.test/", true},
      {"www.ztk.test", "/", false, "https://WWW.ztk.test/", true},
      {"www.ztk.test", "/", false, "https://a.www.ztk.test/", false},  // host-only
      {".ztk.test", "/", false, "https://a.b.ztk.test/", true},
      {".ztk.test", "/", false, "https://ztk.test/", true},
      {".ztk.test", "/", false, "https://xztk.test/", false},
      {".ztk.test", "/docs", false, "https://ztk.test/docs", true},
      {".ztk.test", "/docs", false, "https://ztk.test/docs/a", true},
      {".ztk.test", "/docs", false, "https://ztk.test/docsx", false},
      {".ztk.test", "/docs/", false, "https://ztk.test/docs/a", true},
      {".ztk.test", "/docs", false, "https://ztk.test/", false},
      {".ztk.test", "/", true, "http://ztk.test/", false},
      {".ztk.test", "/", true, "https://ztk.test/", true},
      {"127.0.0.1", "/", false, "http://127.0.0.1:8080/", true},
      {".0.0.1", "/", false, "http://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    InMemoryHttpCookieStorage store;
    store.setCookie(cookie("a", c.domain, c.path, c.secure));
    EXPECT_EQ(store.cookiesForURL(url(c.url)).has_value(), c.sent) << c.domain << c.path << " " << c.url;
  }
}

TEST(InMemoryCookieStore, RefusesCookiesForAForeignDomainOnStore) {
  InMemoryHttpCookieStorage store;
  store.setCookies({cookie("own", "www.ztk.test"), cookie("parent", ".ztk.test"), cookie("foreign", ".other.test"),
                    cookie("sibling", "api.ztk.test")},
                   url("https://www.ztk.test/"), std::nullopt);
  std::vector<std::string> stored;
  for (const auto& c : store.cookies()) stored.push_back(c->name());
  EXPECT_EQ(stored, (std::vector<std::string>{"own", "parent"}));

  InMemoryHttpCookieStorage suffixes;
  suffixes.setCookies({cookie("suffix", ".co.uk"), cookie("site", ".shop.co.uk")}, url("https://www.shop.co.uk/"),
                      std::nullopt);
  suffixes.setCookies({cookie("own", "github.io")}, url("https://github.io/"), std::nullopt);
  stored.clear();
  for (const auto& c : suffixes.cookies()) stored.push_back(c->name());
  EXPECT_EQ(stored, (std::vector<std::string>{"site", "own"}));
}

TEST(InMemoryCookieStore, OrdersReplacesAndExpires) {
  InMemoryHttpCookieStorage store;
  auto later = Clock::now() + std::chrono::hours(1);
  store.setCookie(cookie("short", ".ztk.test", "/"));
  store.setCookie(cookie("long", ".ztk.test", "/a/b"));
  store.setCookie(cookie("mid", ".ztk.test", "/a", false, later));
  EXPECT_EQ(names(store.cookiesForURL(url("https://ztk.test/a/b/c"))),
            (std::vector<std::string>{"long", "mid", "short"}));
  // Replacing keeps the cookie's age; an expired namesake deletes it.
  store.setCookie(cookie("short", "ZTK.test", "/"));  // a different domain text but host-only: new cookie
  store.setCookie(cookie("mid", ".ztk.test", "/a", false, Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(names(store.cookiesForURL(url("https://ztk.test/a/b/c"))),
            (std::vector<std::string>{"long", "short", "short"}));
  store.deleteCookie(cookie("long", ".ztk.test", "/a/b"));
  store.removeAllCookies();
  EXPECT_FALSE(store.cookiesForURL(url("https://ztk.test/")));
}

TEST(InMemoryCookieStore, AcceptPolicies) {
  struct Case {
    HttpCookieAcceptPolicy policy;
    std::optional<const char*> mainDocument;
    bool stored;
  } cases[] = {
      {HttpCookieAcceptPolicy::Always, std::nullopt, true},
      {HttpCookieAcceptPolicy::Never, std::nullopt, false},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, std::nullopt, false},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, "https://ztk.test/", true},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, "https://other.test/", false},
  };
  for (const auto& c : cases) {
    InMemoryHttpCookieStorage store;
    store.setCookieAcceptPolicy(c.policy);
    std::optional<Url> main;
    if (c.mainDocument) main = url(*c.mainDocument);
    store.setCookies({cookie("a", "www.ztk.test")}, url("https://www.ztk.test/"), main);
    EXPECT_EQ(store.cookies().size(), c.stored ? 1u : 0u) << static_cast<int>(c.policy);
  }
}

}  // namespace
}  // namespace ztk::platform
