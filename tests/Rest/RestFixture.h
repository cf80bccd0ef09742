#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LocalBackend/LocalServer.h"
#include "LocalBackend/TestCertificates.h"
#include "Platform/Log/Logger.h"
#include "Services/Rest/RestBuildSettings.h"
#include "Services/Rest/RestService.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"

namespace ztk::detail::test {

// The bare registered domain of the account suffix: not a controlled host.
inline std::string bareAccountDomain() { return std::string(settings::accountDomainSuffix).substr(1); }
inline std::string contentUrl(const std::string& path) {
  return std::string("https://") + settings::contentHost + path;
}
inline std::string accountUrl(const std::string& path) {
  return std::string("https://") + settings::accountHost + path;
}

// What a verb's completion delivered, on the main queue.
struct Outcome {
  int calls = 0;
  bool onMainQueue = false;
  std::optional<platform::Bytes> data;
  std::optional<Json> json;
  ErrorPtr error;
  std::int64_t code() const { return error ? error->code() : 0; }
};

using CapturingLogger = ztk::test::CapturingLogger;

// A local HTTPS server that answers for the build's back-end host names, the bare account
// domain and an uncontrolled test host, and a transport over its own settings that reaches
// it through the resolver override and the test CA.
class RestFixture : public ::testing::Test {
 protected:
  static RestStartupValues startupValues() {
    return {"Agent/1.0 (iPhone; CPU iPhone OS 6.1)",
            "ios",
            "iphone",
            "device-1",
            "test.host.app",
            "42",
            "de_CH",
            "sdk.test",
            "1.0.0"};
  }

  void SetUp() override {
    server.start();
    platform::log::addLogger(logger);
    service = std::make_unique<RestService>(settings, startupValues(), hooks());
  }

  void TearDown() override {
    ztk::test::pumpPending();
    platform::log::removeLogger(logger);
  }

  platform::UrlSessionTestHooks hooks(std::uint16_t urlPort = 443) {
    platform::UrlSessionTestHooks h;
    h.extraTrustedCaPem = server.caCertificatePem();
    for (std::string host : {std::string(settings::accountHost), std::string(settings::contentHost),
                             bareAccountDomain(), std::string("a.ztk.test")}) {
      h.resolverOverrides.push_back({host, urlPort, server.port()});
    }
    return h;
  }

  // Runs one call whose completion lands in the returned outcome, pumping until it has.
  template <class Start>
  Outcome run(Start start) {
    auto outcome = std::make_shared<Outcome>();
    start(outcome);
    EXPECT_TRUE(ztk::test::pumpUntil([&] { return outcome->calls > 0; }));
    ztk::test::pumpPending();
    EXPECT_EQ(outcome->calls, 1);
    return *outcome;
  }
  static RestService::DataCompletion intoData(const std::shared_ptr<Outcome>& o) {
    return [o](std::optional<platform::Bytes> data, ErrorPtr error) {
      ++o->calls;
      o->onMainQueue = platform::MainQueue::shared().isCurrent();
      o->data = std::move(data);
      o->error = std::move(error);
    };
  }
  static RestService::JsonCompletion intoJson(const std::shared_ptr<Outcome>& o) {
    return [o](std::optional<Json> json, ErrorPtr error) {
      ++o->calls;
      o->onMainQueue = platform::MainQueue::shared().isCurrent();
      o->json = std::move(json);
      o->error = std::move(error);
    };
  }
  Outcome getJson(const std::string& url, RestService::TicketPtr ticket = nullptr) {
    return run([&](auto o) { service->getRecvJson(url, ticket, intoJson(o)); });
  }
  Outcome getData(const std::string& url, RestService::TicketPtr ticket = nullptr) {
    return run([&](auto o) { service->getRecvData(url, ticket, intoData(o)); });
  }

  std::vector<backend::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<backend::RecordedRequest> out;
    for (auto& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The test certificate is made on its first use, with the names of that use: it must
  // name the build's back-end hosts before the server takes it.
  struct CertificateNames {
    CertificateNames() {
      backend::TestCertificates::shared({settings::accountHost, settings::contentHost, bareAccountDomain()});
    }
  } certificateNames;
  backend::LocalServer server;
  RestSettingsService settings;
  std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
  std::unique_ptr<RestService> service;
};

}  // namespace ztk::detail::test
