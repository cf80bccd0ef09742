#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Services/Rest/RestBuildSettings.h"
#include "Services/Rest/RestSettingsService.h"

namespace ztk::detail {
namespace {

using settings::accountHost;
using settings::contentHost;

struct PrefixCase {
  std::optional<std::string> prefix;
  std::string hostPrefix;
};

TEST(RestSettingsService, BaseUrlsFromThePrefix) {
  const std::vector<PrefixCase> cases = {
      {std::nullopt, ""}, {"", ""}, {"   ", ""}, {"\t\n", ""}, {"dev.", "dev."}, {"dev-", "dev-"}, {" x", " x"},
  };
  for (const auto& c : cases) {
    RestSettingsService s;
    s.setDomainPrefixAndAppToken(c.prefix, "token");
    EXPECT_EQ(s.gblRestUrl(), "https://" + c.hostPrefix + contentHost + "/api/v1/") << c.hostPrefix;
    EXPECT_EQ(s.wsaRestUrl(), "https://" + c.hostPrefix + accountHost + "/v1/") << c.hostPrefix;
    EXPECT_EQ(s.appToken(), "token");
    EXPECT_EQ(s.domainPrefix(), c.prefix);
  }
}

TEST(RestSettingsService, StartsWithTheBuildDefaults) {
  RestSettingsService s;
  EXPECT_EQ(s.gblRestUrl(), std::string("https://") + contentHost + "/api/v1/");
  EXPECT_EQ(s.wsaRestUrl(), std::string("https://") + accountHost + "/v1/");
  EXPECT_TRUE(std::regex_match(s.appToken(), std::regex("[A-Za-z0-9]{64}")));
  EXPECT_EQ(s.appToken(), settings::defaultAppToken);
  EXPECT_FALSE(s.proxyHost());
  EXPECT_FALSE(s.proxyPort());
  EXPECT_FALSE(s.domainPrefix());
  EXPECT_FALSE(s.apiKey());
  EXPECT_FALSE(s.userTokens());
  EXPECT_FALSE(s.tokenDelegate());
  EXPECT_EQ(&RestSettingsService::shared(), &RestSettingsService::shared());
}

TEST(RestSettingsService, BuildCDSUrlAppendsUnchanged) {
  EXPECT_EQ(RestSettingsService::buildCDSUrlFromBase("https://cds.example.test"), "https://cds.example.test/api/v10/");
  EXPECT_EQ(RestSettingsService::buildCDSUrlFromBase("https://cds.example.test/"),
            "https://cds.example.test//api/v10/");
  EXPECT_EQ(RestSettingsService::buildCDSUrlFromBase(""), "/api/v10/");
}

TEST(RestSettingsService, ControlledDomains) {
  const std::string account = settings::accountDomainSuffix;  // ".registered.domain"
  const std::string content = settings::contentDomainSuffix;
  struct Case {
    std::string url;
    bool controlled;
  };
  const std::vector<Case> cases = {
      {"https://" + std::string(accountHost) + "/v1/x", true},
      {"https://" + std::string(contentHost) + "/api/v1/", true},
      {"https://a.b" + account, true},
      {"http://x" + content + ":8443/p", true},
      {"https://" + account.substr(1) + "/", false},  // the bare registered domain
      {"https://" + account.substr(1) + ".evil.test/", false},
      {"https://evil" + account.substr(1) + "/", false},  // no dot before the domain
      {"https://a.ztk.test/", false},
      {"https://127.0.0.1/", false},
  };
  RestSettingsService s;
  for (const auto& c : cases) {
    auto url = platform::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(s.isControlledDomain(*url), c.controlled) << c.url;
  }
  EXPECT_FALSE(s.isControlledDomain(std::optional<platform::Url>()));
  // Url keeps hosts in lower case, so an upper-case spelling is the same host.
  EXPECT_TRUE(s.isControlledDomain(*platform::Url::parse("https://API" + account)));
}

TEST(RestSettingsService, EveryAssignmentIsAnnounced) {
  RestSettingsService s;
  std::vector<std::string> keys;
  auto id = s.addObserver([&](const std::string& key) { keys.push_back(key); });
  s.setProxyHost("proxy.test");
  s.setProxyHost("proxy.test");
  s.setProxyPort(Json(3128));
  s.setProxyPort(Json(3128));
  s.setDomainPrefixAndAppToken("p.", "t");
  EXPECT_EQ(keys, (std::vector<std::string>{"proxyHost", "proxyHost", "proxyPort", "proxyPort", "appToken",
                                            "domainPrefix", "gblRestUrl", "wsaRestUrl"}));
  EXPECT_EQ(s.proxyHost(), "proxy.test");
  EXPECT_EQ(s.proxyPort(), Json(3128));
  s.removeObserver(id);
  s.setProxyHost(std::nullopt);
  EXPECT_EQ(keys.size(), 8u);
}

TEST(RestSettingsService, UserTokensAreKeptByIdentity) {
  RestSettingsService s;
  auto first = std::make_shared<UserTokens>("a", "r");
  auto second = std::make_shared<UserTokens>("a", "r");
  s.setUserTokens(first);
  EXPECT_EQ(s.userTokens(), first);
  EXPECT_NE(s.userTokens(), second);
  first->setAccessToken(std::nullopt);
  EXPECT_FALSE(s.userTokens()->AccessToken());
  EXPECT_EQ(s.userTokens()->RefreshToken(), "r");
}

}  // namespace
}  // namespace ztk::detail
