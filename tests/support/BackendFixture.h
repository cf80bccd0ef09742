#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Common/SharedSettings.h"
#include "LocalBackend/LocalBackend.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Store/UserDefaults.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Settings/UserStoreService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "Store/TempDirectory.h"
#include "Telemetry/Recorders.h"
#include "support/CapturingLogger.h"
#include "support/InMemoryKeychain.h"
#include "support/MainQueuePump.h"

namespace ztk::test {

// Telemetry is recorded in memory; nothing leaves the process.
class DiscardingSender final : public platform::otel::HttpSender {
 public:
  platform::otel::HttpResponse post(const platform::otel::HttpRequest&) override { return {200, {}}; }
};

// The back-end services over the local back-end: REST settings and transport reaching it
// under the build's host names, the endpoint client, a telemetry front whose spans are
// recorded, and a user store over an in-memory keychain. Log lines are captured.
class BackendFixture : public ::testing::Test {
 protected:
  static detail::RestStartupValues startupValues() {
    return {"Agent/1.0", "ios", "iphone", "device-1", "test.host.app", "42", "en_GB", "sdk.test", "1.0.0"};
  }

  void SetUp() override { platform::log::addLogger(logger); }
  void TearDown() override {
    pumpPending();
    platform::log::removeLogger(logger);
    // What the SDK said tells why a test failed on a machine where it cannot be watched.
    if (HasFailure()) {
      const auto lines = logger->lines();
      const std::size_t shown = std::min<std::size_t>(lines.size(), 300);
      std::fprintf(stderr, "the SDK's last %zu log lines:\n", shown);
      for (auto it = lines.end() - static_cast<std::ptrdiff_t>(shown); it != lines.end(); ++it) {
        std::fprintf(stderr, "  %s\n", it->c_str());
      }
    }
  }

  // Starts a call whose completion takes `Args`, pumps the main queue until it has been
  // called, and gives its arguments. Fails the test unless it is called exactly once.
  template <class... Args, class Start>
  std::tuple<std::decay_t<Args>...> await(Start&& start) {
    struct State {
      int calls = 0;
      bool onMainQueue = false;
      std::tuple<std::decay_t<Args>...> values;
    };
    auto state = std::make_shared<State>();
    start([state](Args... args) {
      ++state->calls;
      state->onMainQueue = platform::MainQueue::shared().isCurrent();
      state->values = std::make_tuple(std::move(args)...);
    });
    EXPECT_TRUE(pumpUntil([&] { return state->calls > 0; })) << "no completion";
    pumpPending();
    EXPECT_EQ(state->calls, 1);
    lastOnMainQueue = state->onMainQueue;
    return std::move(state->values);
  }

  // The spans ended so far, by name.
  std::vector<detail::OtelSpanData> spansNamed(const std::string& name) {
    telemetry.flush();
    std::vector<detail::OtelSpanData> out;
    for (auto& span : spanRecorder->spans()) {
      if (span.name() == name) out.push_back(span);
    }
    return out;
  }

  // The attributes of each event of `span` named `event`, in order, as their texts.
  static std::vector<std::map<std::string, std::string>> eventAttributes(const detail::OtelSpanData& span,
                                                                         const std::string& event) {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& each : span.events()) {
      if (each.name() != event) continue;
      auto& texts = out.emplace_back();
      for (const auto& [key, value] : each.attributes()) texts[key] = value.description();
    }
    return out;
  }

  // The names of the events logged as records so far, in order.
  std::vector<std::string> eventNames() {
    telemetry.flush();
    std::vector<std::string> out;
    for (auto& record : logRecorder->records()) {
      auto attributes = record.attributes();
      if (auto it = attributes.find("event.name"); it != attributes.end()) out.push_back(it->second.description());
    }
    return out;
  }

  // The text of a span attribute, or "<absent>".
  static std::string attribute(const detail::OtelSpanData& span, const std::string& key) {
    auto attributes = span.attributes();
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string("<absent>") : it->second.description();
  }

  static std::int64_t codeOf(const ErrorPtr& error) { return error ? error->code() : 0; }

  detail::TelemetryService::Settings telemetrySettings() {
    auto s = detail::TelemetryService::Settings::defaults();
    s.cachesDirectory = temp.path() / "caches";
    s.session = std::make_shared<DiscardingSender>();
    s.extraSpanExporters = {detail::OtelSpanExporter::exporterWithImpl(spanRecorder)};
    s.extraLogExporters = {detail::OtelLogRecordExporter::exporterWithImpl(logRecorder)};
    return s;
  }

  std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
  backend::LocalBackend backend;
  TempDirectory temp;
  detail::RestSettingsService settings;
  detail::RestService rest{settings, startupValues(), backend.sessionHooks()};
  std::shared_ptr<RecordingSpanExporter> spanRecorder = std::make_shared<RecordingSpanExporter>();
  std::shared_ptr<RecordingLogExporter> logRecorder = std::make_shared<RecordingLogExporter>();
  detail::TelemetryService telemetry{telemetrySettings()};
  detail::RestClient client{settings, rest, telemetry};
  std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
  detail::SharedSettings sharedSettings{std::make_shared<platform::UserDefaults>(temp.path())};
  detail::UserStorePlatformService userStorePlatform{keychain, sharedSettings};
  detail::UserStoreService userStore{userStorePlatform};
  bool lastOnMainQueue = false;
};

}  // namespace ztk::test
