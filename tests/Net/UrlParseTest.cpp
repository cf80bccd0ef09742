#include <gtest/gtest.h>

#include "Platform/Net/Url.h"

namespace ztk::platform {
namespace {

struct ParseCase {
  const char* text;
  const char* host;  // nullptr: refused
  const char* path;
};

// Every URL that parses gives a text that parses again to the same URL: the network layer
// re-reads what it stored (redirect targets, cookie origins).
TEST(NetUrl, ParsesOrRefusesAndWhatParsesReadsAgain) {
  const ParseCase cases[] = {
      {"https://Example.TEST:8443/a/b?q=1", "example.test", "/a/b"},
      {"http://[::1]:80/", "::1", "/"},
      {"http://x.test", "x.test", "/"},
      {"http://x.test/%7F", "x.test", "/%7F"},
      {"relative/path", nullptr, nullptr},
      {"file:///etc/passwd", nullptr, nullptr},
      {"http://x.test:0/", nullptr, nullptr},
      // A host escaped into a control byte: the parser decodes it and would hand it on.
      {"t:/%7F", nullptr, nullptr},
      {"http://%7F/", nullptr, nullptr},
      {"http://a%7Fb.test/", nullptr, nullptr},
      {"http://a%0Ab.test/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = Url::parse(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(url) << url->absoluteString();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->path(), c.path);
    auto again = Url::parse(url->absoluteString());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *url);
  }
}

TEST(NetUrl, ReferencesResolveOrAreRefused) {
  auto base = *Url::parse("https://x.test/a/b?q");
  EXPECT_EQ(base.resolve("c")->absoluteString(), "https://x.test/a/c");
  EXPECT_EQ(base.resolve("//y.test/")->host(), "y.test");
  EXPECT_EQ(base.resolve("../../../d")->path(), "/d");
  EXPECT_FALSE(base.resolve("http:/%7F"));
  EXPECT_FALSE(base.resolve(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace ztk::platform
