#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "Common/CustomLogger.h"
#include "Common/Operation.h"
#include "Connect/ConnectAccess.h"
#include "Connect/ConsentScreens.h"
#include "Connect/Facade.h"
#include "Platform/Dispatch/Clock.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Consents/ConsentsService.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::test {

// Stands in for the consent container: records what it was asked to show and, when told
// to, answers on the main queue as the screen does once the user is done.
class FakeConsentScreens final : public detail::ConsentScreens {
 public:
  struct Shown {
    ConsentList consents;
    detail::TelemetrySpanPtr span;
    std::shared_ptr<CancellationTicket> ticket;
    Completion completion;
  };
  struct Answer {
    bool allAccepted;
    bool allRequiredAccepted;
    ErrorPtr error;
  };

  bool present(const ConsentList& consents, const detail::TelemetrySpanPtr& span,
               std::shared_ptr<CancellationTicket> ticket, Completion completion) override {
    if (!hasWindow) return false;
    shown.push_back({consents, span, std::move(ticket), completion});
    if (answer) {
      platform::MainQueue::shared().post(
          [completion, a = *answer] { completion(a.allAccepted, a.allRequiredAccepted, a.error); });
    }
    return true;
  }

  bool hasWindow = true;
  std::optional<Answer> answer;
  std::vector<Shown> shown;
};

// A Connect over the back-end services of BackendFixture, with the catalogue, content
// configuration and consents on a manual clock, a logger of its own and a host info
// dictionary the test sets.
class ConnectFixture : public BackendFixture {
 protected:
  ConnectFixture() { platform::MainQueue::shared().bindToCurrentThread(); }

  detail::FacadeServices services() {
    return {settings,  rest,      client,       userStore,
            config,    catalogue, consents,     telemetry,
            customLogger, [this] { return hostInfo; }, consentScreens};
  }
  detail::Facade& facade() { return *detail::ConnectAccess::facade(*connect); }

  // Returns once every call queued before has finished.
  void settle() {
    await<>([](auto done) { detail::Operation::startOperationWithBlock(done); });
  }

  // Configures an API key and the user's tokens, and waits until it has been applied.
  void signIn(const std::string& accessToken = "access-1") {
    ConnectOptions options;
    options.setKey(std::string("app-key"));
    options.setAccessToken(accessToken);
    options.setRefreshToken(std::string("refresh-1"));
    connect->configure(options);
    settle();
  }

  using Listing = void (Connect::*)(Connect::TicketPtr, Connect::ServicesHandler);
  std::pair<Connect::ServiceList, ErrorPtr> list(Listing listing, Connect::TicketPtr ticket = nullptr) {
    auto [services, error] =
        await<Connect::ServiceList, ErrorPtr>([&](auto done) { ((*connect).*listing)(ticket, done); });
    return {services, error};
  }
  static std::vector<std::string> names(const Connect::ServiceList& services) {
    std::vector<std::string> out;
    for (const auto& s : services) out.push_back(s->name().value_or("-"));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  detail::ContentConfigService config{client, settings, clock};
  detail::ChannelManagerService catalogue{client, config, userStore};
  detail::ConsentsService consents{client, telemetry, clock};
  std::shared_ptr<detail::CustomLogger> customLogger = std::make_shared<detail::CustomLogger>(nullptr);
  Json hostInfo = nullptr;
  std::shared_ptr<FakeConsentScreens> consentScreens = std::make_shared<FakeConsentScreens>();
  std::unique_ptr<Connect> connect = detail::ConnectAccess::make(std::make_unique<detail::Facade>(services()));
};

}  // namespace ztk::test
