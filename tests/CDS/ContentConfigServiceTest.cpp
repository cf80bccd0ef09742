// The content configuration: kept a day, served stale when a refresh fails, dropped by
// reset, turned into API bases.
#include <gtest/gtest.h>

#include "Platform/Dispatch/Clock.h"
#include "Services/CDS/ContentConfigService.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using std::chrono::seconds;

class ContentConfigServiceTest : public test::BackendFixture {
 protected:
  std::size_t configRequests() { return backend.requests("GET", "/api/v1/global/config").size(); }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  ContentConfigService service{client, settings, clock};
};

// Each step: move the clock, maybe queue a failure, then get the configuration.
TEST_F(ContentConfigServiceTest, KeptForADayAndServedStaleWhenARefreshFails) {
  struct Step {
    const char* what;
    seconds advance;
    bool fail;
    bool reset;
    std::size_t requestsAfter;
    bool configured;
    std::int64_t code;
  };
  const Step steps[] = {
      {"first fetch fails", seconds(0), true, false, 2, false, ErrorCodeNetworkRequestFailed},
      {"nothing cached: fetch again", seconds(0), false, false, 3, true, 0},
      {"fresh: no request", seconds(86399), false, false, 3, true, 0},
      {"a day old: stale, the refresh fails", seconds(1), true, false, 5, true, ErrorCodeNetworkRequestFailed},
      {"still stale: fetch again", seconds(0), false, false, 6, true, 0},
      {"fresh again", seconds(10), false, false, 6, true, 0},
      {"after reset: fetch", seconds(0), false, true, 7, true, 0},
  };
  for (const auto& step : steps) {
    clock->advance(step.advance);
    if (step.fail) backend.inject({"GET", "", "/api/v1/global/config", {500, {}, "", "text/plain"}, 2});
    if (step.reset) service.reset();
    auto [config, error] =
        await<std::shared_ptr<GlobalConfig>, ErrorPtr>([&](auto done) { service.getGlobalConfig(nullptr, done); });
    EXPECT_EQ(configRequests(), step.requestsAfter) << step.what;
    EXPECT_EQ(config != nullptr, step.configured) << step.what;
    EXPECT_EQ(codeOf(error), step.code) << step.what;
  }
  EXPECT_TRUE(logger->contains("getGlobalConfig error - "));
}

TEST_F(ContentConfigServiceTest, AFreshConfigurationAnswersOnTheCallingThread) {
  await<std::shared_ptr<GlobalConfig>, ErrorPtr>([&](auto done) { service.getGlobalConfig(nullptr, done); });
  int calls = 0;
  service.getCDSUrls(nullptr, [&](std::optional<std::vector<std::string>> urls, ErrorPtr error) {
    ++calls;
    EXPECT_EQ(urls, (std::vector<std::string>{LocalBackend::channelBase(0), LocalBackend::channelBase(1)}));
    EXPECT_EQ(error, nullptr);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(configRequests(), 1u);
}

TEST_F(ContentConfigServiceTest, BasesFollowTheConfiguration) {
  struct Case {
    Json config;
    std::optional<std::vector<std::string>> urls;
  };
  const Case cases[] = {
      {{{"CDSUrls", Json::array()}}, std::vector<std::string>{}},
      {{{"CDSUrls", {"https://a.test", 7, "https://b.test/"}}},
       std::vector<std::string>{"https://a.test/api/v10/", "https://b.test//api/v10/"}},
      {Json::object(), std::nullopt},
      {{{"CDSUrls", "https://a.test"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    backend.setFixture("global-config", c.config);
    service.reset();
    auto [urls, error] =
        await<std::optional<std::vector<std::string>>, ErrorPtr>([&](auto done) { service.getCDSUrls(nullptr, done); });
    EXPECT_EQ(urls, c.urls) << c.config.dump();
    EXPECT_EQ(error, nullptr);
  }
}

}  // namespace
}  // namespace ztk::detail
