#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Done/GenericCookie.h"
#include "Done/GenericUri.h"
#include "Done/Url.h"

using ztk::done::GenericCookie;
using ztk::done::GenericUri;
using ztk::done::ICookie;

namespace {

struct UriCase {
  std::string text;
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string port;
  std::string authority;
  std::string absolutePath;
  std::string query;
  std::string pathAndQuery;
  std::string fragment;
  std::vector<std::string> segments;
};

TEST(GenericUri, ExposesTheAddressComponents) {
  const std::vector<UriCase> cases = {
      {"app://BOX:8443/a/./b/../c%20d?x=1#Frag",
       "app",
       "",
       "box",
       "8443",
       "box:8443",
       "/a/c d",
       "?x=1",
       "/a/c d?x=1",
       "#Frag",
       {"/", "a/", "c d"}},
      {"http://[::1]:8080/", "http", "", "::1", "8080", "::1:8080", "/", "", "/", "", {"/", ""}},
      {"https://Me:x%40y@h", "https", "Me:x@y", "h", "", "h", "", "", "", "", {""}},
      {"https://h/a/b/?q=%20#f%21",
       "https",
       "",
       "h",
       "",
       "h",
       "/a/b/",
       "?q=%20",
       "/a/b/?q=%20",
       "#f!",
       {"/", "a/", "b/", ""}},
      {"https://h/p#frag?later", "https", "", "h", "", "h", "/p", "?later", "/p?later", "#frag?later", {"/", "p"}},
      {"https://h/p?", "https", "", "h", "", "h", "/p", "?", "/p?", "", {"/", "p"}},
      {"a", "", "", "", "", "", "a", "", "a", "", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GenericUri uri(c.text);
    EXPECT_EQ(uri.getAbsoluteUri(), c.text);
    EXPECT_EQ(uri.toString(), c.text);
    EXPECT_EQ(uri.getScheme(), c.scheme);
    EXPECT_EQ(uri.getUserInfo(), c.userInfo);
    EXPECT_EQ(uri.getHost(), c.host);
    EXPECT_EQ(uri.getPort(), c.port);
    EXPECT_EQ(uri.getAuthority(), c.authority);
    EXPECT_EQ(uri.getAbsolutePath(), c.absolutePath);
    EXPECT_EQ(uri.getQuery(), c.query);
    EXPECT_EQ(uri.getPathAndQuery(), c.pathAndQuery);
    EXPECT_EQ(uri.getFragment(), c.fragment);
    EXPECT_EQ(uri.getSegments(), c.segments);
  }
}

TEST(GenericUri, ConstructionFailsWithTheParserMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/" + std::string(8000, 'a'), "URI is longer than 8000 characters"},
      {"https://h:70000/", "Port '70000' in 'https://h:70000/' is invalid"},
  };
  for (const auto& [text, message] : cases) {
    try {
      GenericUri uri(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ztk::done::Url::parse_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(GenericCookie, WritesSetCookieTextWithTheAttributesThatAreSet) {
  struct CookieCase {
    GenericCookie cookie;
    std::string text;
  };
  const std::vector<CookieCase> cases = {
      {{"a", "1", ".x", "/", "", "Lax", true, true, false, ICookie::kMaxAgeNotSet},
       "a=1; Domain=.x; Path=/; SameSite=Lax; HttpOnly; Secure"},
      {{"a", "1", ".x", "/", "", "Lax", true, true, false, 0},
       "a=1; Domain=.x; Path=/; Max-Age=0; SameSite=Lax; HttpOnly; Secure"},
      {{"sid", "", "", "", "", "", false, false, false, ICookie::kMaxAgeNotSet}, "sid="},
      {{"n", "v", "", "", "Tue, 01 Jan 2030 00:00:00 GMT", "", false, false, true, -5},
       "n=v; Expires=Tue, 01 Jan 2030 00:00:00 GMT; Max-Age=-5; Partitioned"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cookie.toString(), c.text);
  }
  const GenericCookie& full = cases[3].cookie;
  EXPECT_EQ(full.getName(), "n");
  EXPECT_EQ(full.getValue(), "v");
  EXPECT_EQ(full.getExpires(), "Tue, 01 Jan 2030 00:00:00 GMT");
  EXPECT_TRUE(full.isPartitioned());
  EXPECT_FALSE(full.isSecure());
  EXPECT_EQ(full.getMaxAge(), -5);
  EXPECT_EQ(cases[0].cookie.getSameSite(), "Lax");
  EXPECT_EQ(cases[0].cookie.getDomain(), ".x");
  EXPECT_EQ(cases[0].cookie.getPath(), "/");
  EXPECT_TRUE(cases[0].cookie.isHttpOnly());
}

}  // namespace
