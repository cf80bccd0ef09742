#include <gtest/gtest.h>

#include "Platform/Net/HttpCookie.h"
#include "Platform/Net/HttpCookieStorage.h"

namespace ztk::platform {
namespace {

using Clock = std::chrono::system_clock;

HttpCookieProperties base() {
  return {{HttpCookieName, std::string("sid")},
          {HttpCookieValue, std::string("abc")},
          {HttpCookieDomain, std::string(".ztk.test")},
          {HttpCookiePath, std::string("/")}};
}

struct PropertyCase {
  const char* label;
  std::string key;
  HttpCookiePropertyValue value;  // monostate with erase=true removes the key
  bool erase;
  bool accepted;
};

TEST(HttpCookie, MakeAcceptsOrRefusesPropertyMaps) {
  const Clock::time_point date = Clock::now() + std::chrono::hours(1);
  const PropertyCase cases[] = {
      {"complete map", HttpCookieComment, std::string("note"), false, true},
      {"missing name", HttpCookieName, {}, true, false},
      {"null name", HttpCookieName, std::monostate{}, false, false},
      {"empty name", HttpCookieName, std::string(""), false, false},
      {"name with '='", HttpCookieName, std::string("a=b"), false, false},
      {"name with space", HttpCookieName, std::string("a b"), false, false},
      {"name not a text", HttpCookieName, std::int64_t{3}, false, false},
      {"missing value", HttpCookieValue, {}, true, false},
      {"empty value", HttpCookieValue, std::string(""), false, true},
      {"value with CR LF", HttpCookieValue, std::string("a\r\nSet-Cookie: x=1"), false, false},
      {"value with ';'", HttpCookieValue, std::string("a;b"), false, false},
      {"missing domain, no origin", HttpCookieDomain, {}, true, false},
      {"domain not a text", HttpCookieDomain, true, false, false},
      {"missing path", HttpCookiePath, {}, true, true},
      {"path not a text", HttpCookiePath, std::int64_t{1}, false, false},
      {"expires a date", HttpCookieExpires, date, false, true},
      {"expires null", HttpCookieExpires, std::monostate{}, false, true},
      {"expires a text", HttpCookieExpires, std::string("tomorrow"), false, false},
      {"max-age digits", HttpCookieMaximumAge, std::string("60"), false, true},
      {"max-age not a number", HttpCookieMaximumAge, std::string("soon"), false, false},
      {"secure boolean", HttpCookieSecure, true, false, true},
      {"secure number", HttpCookieSecure, std::int64_t{1}, false, true},
      {"secure TRUE text", HttpCookieSecure, std::string("TRUE"), false, true},
      {"secure other text", HttpCookieSecure, std::string("yes"), false, false},
      {"version 1", HttpCookieVersion, std::int64_t{1}, false, true},
      {"version 2", HttpCookieVersion, std::int64_t{2}, false, false},
      {"port list", HttpCookiePort, std::string("80, 443"), false, true},
      {"port out of range", HttpCookiePort, std::string("80,70000"), false, false},
      {"same-site text", HttpCookieSameSite, std::string("strict"), false, true},
      {"same-site unknown text", HttpCookieSameSite, std::string("whatever"), false, true},
  };
  for (const auto& c : cases) {
    auto properties = base();
    if (c.erase)
      properties.erase(c.key);
    else
      properties[c.key] = c.value;
    EXPECT_EQ(HttpCookie::make(properties) != nullptr, c.accepted) << c.label;
  }
}

TEST(HttpCookie, MakeReadsEveryProperty) {
  auto properties = base();
  const Clock::time_point date = Clock::time_point(std::chrono::seconds(2'000'000'000));
  properties[HttpCookieExpires] = date;
  properties[HttpCookieSecure] = true;
  properties[HttpCookieHttpOnly] = std::string("true");
  properties[HttpCookieSameSite] = HttpCookieSameSitePolicy::Lax;
  properties[HttpCookieVersion] = std::string("1");
  properties[HttpCookiePort] = std::string("80,8443");
  properties[HttpCookieComment] = std::string("c");
  auto cookie = HttpCookie::make(properties);
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->name(), "sid");
  EXPECT_EQ(cookie->value(), "abc");
  EXPECT_EQ(cookie->domain(), ".ztk.test");
  EXPECT_EQ(cookie->path(), "/");
  EXPECT_EQ(cookie->expiresDate(), date);
  EXPECT_FALSE(cookie->isSessionOnly());
  EXPECT_TRUE(cookie->isSecure());
  EXPECT_TRUE(cookie->isHTTPOnly());
  EXPECT_EQ(cookie->sameSitePolicy(), HttpCookieSameSitePolicy::Lax);
  EXPECT_EQ(cookie->version(), 1);
  EXPECT_EQ(cookie->portList(), (std::vector<std::uint16_t>{80, 8443}));
  EXPECT_EQ(cookie->comment(), "c");
}

TEST(HttpCookie, DomainComesFromOriginUrlAndDiscardMakesASessionCookie) {
  auto properties = base();
  properties.erase(HttpCookieDomain);
  properties[HttpCookieOriginURL] = std::string("https://Www.Ztk.Test/a");
  properties[HttpCookieExpires] = Clock::now() + std::chrono::hours(1);
  properties[HttpCookieDiscard] = true;
  auto cookie = HttpCookie::make(properties);
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->domain(), "www.ztk.test");
  EXPECT_TRUE(cookie->isSessionOnly());
}

struct SetCookieCase {
  const char* line;
  const char* url;
  bool stored;
  const char* domain;
  const char* path;
};

TEST(HttpCookie, SetCookieFieldsBecomeCookiesForTheirUrl) {
  const SetCookieCase cases[] = {
      {"a=1", "https://www.ztk.test/x/y", true, "www.ztk.test", "/x"},
      {"a=1; Path=/p", "https://www.ztk.test/x/y", true, "www.ztk.test", "/p"},
      {"a=1; Path=rel", "https://www.ztk.test/x/y", true, "www.ztk.test", "/x"},
      {"a=1; Domain=ztk.test", "https://www.ztk.test/", true, ".ztk.test", "/"},
      {"a=1; Domain=.ZTK.test", "https://www.ztk.test/", true, ".ztk.test", "/"},
      {"a=1; Domain=www.ztk.test", "https://www.ztk.test/", true, ".www.ztk.test", "/"},
      // Domain checks on store: foreign domains, bare suffixes and text suffixes are refused.
      {"a=1; Domain=other.test", "https://www.ztk.test/", false, "", ""},
      {"a=1; Domain=test", "https://www.ztk.test/", false, "", ""},
      {"a=1; Domain=tk.test", "https://www.ztk.test/", false, "", ""},
      {"a=1; Domain=sub.www.ztk.test", "https://www.ztk.test/", false, "", ""},
      {"a=1; Domain=0.0.1", "http://127.0.0.1/", false, "", ""},
      {"a=1; Domain=127.0.0.1", "http://127.0.0.1/", true, "127.0.0.1", "/"},
      // Public suffixes: no cookie that every site under the suffix would receive, but the
      // suffix's own host keeps one for itself.
      {"a=1; Domain=co.uk", "https://a.co.uk/", false, "", ""},
      {"a=1; Domain=.CO.UK", "https://www.shop.co.uk/", false, "", ""},
      {"a=1; Domain=github.io", "https://a.github.io/", false, "", ""},
      {"a=1; Domain=shop.co.uk", "https://www.shop.co.uk/", true, ".shop.co.uk", "/"},
      {"a=1; Domain=github.io", "https://github.io/", true, "github.io", "/"},
      {"no-equals-sign", "https://www.ztk.test/", false, "", ""},
      {"=value", "https://www.ztk.test/", false, "", ""},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    auto cookies = HttpCookie::cookiesFromSetCookieLines({c.line}, *url);
    ASSERT_EQ(cookies.size(), c.stored ? 1u : 0u) << c.line;
    if (!c.stored) continue;
    EXPECT_EQ(cookies[0]->domain(), c.domain) << c.line;
    EXPECT_EQ(cookies[0]->path(), c.path) << c.line;
  }
}

TEST(HttpCookie, SetCookieAttributes) {
  auto url = *Url::parse("https://www.ztk.test/");
  auto now = Clock::now();
  auto one = [&](const std::string& line) {
    auto cookies = HttpCookie::cookiesFromSetCookieLines({line}, url);
    EXPECT_EQ(cookies.size(), 1u) << line;
    return cookies.empty() ? nullptr : cookies[0];
  };
  auto flags = one(" k = \"v\" ; secure; HTTPONLY; SameSite=lax");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->name(), "k");
  EXPECT_EQ(flags->value(), "v");
  EXPECT_TRUE(flags->isSecure());
  EXPECT_TRUE(flags->isHTTPOnly());
  EXPECT_EQ(flags->sameSitePolicy(), HttpCookieSameSitePolicy::Lax);
  EXPECT_TRUE(flags->isSessionOnly());

  auto expires = one("k=v; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
  ASSERT_TRUE(expires);
  EXPECT_EQ(expires->expiresDate(), Clock::time_point(std::chrono::sys_days(std::chrono::year(2100) / 6 / 9)) +
                                        std::chrono::hours(10) + std::chrono::minutes(18) + std::chrono::seconds(14));

  // Max-Age wins over Expires in either order; zero or less means already expired.
  for (const char* line : {"k=v; Max-Age=60; Expires=Wed, 09 Jun 2100 10:18:14 GMT",
                           "k=v; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Max-Age=60"}) {
    auto cookie = one(line);
    ASSERT_TRUE(cookie);
    EXPECT_GE(*cookie->expiresDate(), now + std::chrono::seconds(59)) << line;
    EXPECT_LE(*cookie->expiresDate(), Clock::now() + std::chrono::seconds(61)) << line;
  }
  auto gone = one("k=v; Max-Age=0");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->isExpired());
  auto huge = one("k=v; Max-Age=99999999999999999999999");
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->isExpired());
  auto ignored = one("k=v; Max-Age=soon");
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->isSessionOnly());
}

TEST(HttpCookie, FarDatesStayOnTheirSideOfNow) {
  // The clock carries about 1678 to 2261; dates beyond are held at its ends, not wrapped.
  auto url = *Url::parse("https://www.ztk.test/");
  const auto year2261 = Clock::time_point(std::chrono::sys_days(std::chrono::year(2261) / 1 / 1));
  struct Case {
    const char* expires;
    bool expired;
  };
  const Case cases[] = {
      {"Fri, 31 Dec 9999 23:59:59 GMT", false}, {"Sat, 01 Jan 2500 00:00:00 GMT", false},
      {"Mon, 01 Jan 1601 00:00:00 GMT", true},  {"Thu, 01 Jan 1650 00:00:00 GMT", true},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    auto cookies = HttpCookie::cookiesFromSetCookieLines({std::string("k=v; Expires=") + c.expires}, url);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0]->isExpired(), c.expired);
    if (!c.expired) {
      EXPECT_GT(*cookies[0]->expiresDate(), year2261);
    }
  }
  // A date meant to delete a cookie does delete it.
  InMemoryHttpCookieStorage store;
  store.setCookies(HttpCookie::cookiesFromSetCookieLines({"k=v"}, url), url, std::nullopt);
  store.setCookies(HttpCookie::cookiesFromSetCookieLines({"k=; Expires=Mon, 01 Jan 1601 00:00:00 GMT"}, url), url,
                   std::nullopt);
  EXPECT_TRUE(store.cookies().empty());
}

TEST(HttpCookie, JoinedSetCookieFieldsSplitOutsideDates) {
  auto url = *Url::parse("https://www.ztk.test/");
  HttpHeaderFields fields{{"set-cookie", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/, b=2, c=3; Secure"}};
  auto cookies = HttpCookie::cookiesWithResponseHeaderFields(fields, url);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0]->name(), "a");
  EXPECT_FALSE(cookies[0]->isSessionOnly());
  EXPECT_EQ(cookies[1]->name(), "b");
  EXPECT_EQ(cookies[2]->name(), "c");
  EXPECT_TRUE(cookies[2]->isSecure());
  EXPECT_EQ(HttpCookie::cookieHeaderValue(cookies), "a=1; b=2; c=3");
  EXPECT_EQ(HttpCookie::cookieHeaderValue({}), "");
}

}  // namespace
}  // namespace ztk::platform
