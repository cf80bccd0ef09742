// Active and broken links, from the login info alone.
#include <gtest/gtest.h>

#include "Model/ChannelLoginInfo.h"
#include "Services/CDS/ChannelStateManager.h"

namespace ztk::detail {
namespace {

TEST(ChannelStateManager, ActiveAndBrokenFollowTheLoginInfo) {
  enum class Info { None, Present };
  struct Case {
    Info info;
    bool validated;
    bool credentials;
    bool requiresValidation;
    bool optionalWebView;
    bool cachedState;
    bool active;
    bool broken;
  };
  const Case cases[] = {
      {Info::None, true, true, true, false, true, false, false},
      {Info::Present, true, true, false, false, false, true, false},
      {Info::Present, true, true, true, true, true, true, false},
      {Info::Present, true, true, false, true, false, false, false},
      {Info::Present, true, false, false, false, true, false, false},
      {Info::Present, false, true, true, true, false, false, true},
      {Info::Present, false, true, false, false, true, false, false},
      {Info::Present, false, false, true, false, false, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Channel channel;
    channel.LoginMetadata = std::make_shared<ChannelLoginMetadata>();
    channel.LoginMetadata->WebViewMode = c.optionalWebView ? 1 : 2;
    if (c.info == Info::Present) {
      auto info = std::make_shared<ChannelLoginInfo>();
      info->ValidationSuccessful = c.validated;
      info->RequiresValidation = c.requiresValidation;
      info->IsValid = c.credentials;
      info->Username = "user";
      if (c.cachedState) info->CachedState = "state";
      channel.LoginInfo = info;
    }
    EXPECT_EQ(ChannelStateManager::isActiveChannel(channel), c.active) << "row " << i;
    EXPECT_EQ(ChannelStateManager::isBrokenChannel(channel), c.broken) << "row " << i;
  }
}

TEST(ChannelStateManager, AnOptionalLoginBesidesTheWebViewNeedsNoCachedState) {
  Channel channel;  // no login metadata: not a web-view login
  channel.CredentialsType = 1;
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ValidationSuccessful = true;
  info->IsValid = true;
  info->Username = "user";
  info->Password = "secret";
  channel.LoginInfo = info;
  EXPECT_TRUE(ChannelStateManager::isActiveChannel(channel));
  info->Password.reset();
  EXPECT_FALSE(ChannelStateManager::isActiveChannel(channel)) << "user name and password for other logins";
}

}  // namespace
}  // namespace ztk::detail
