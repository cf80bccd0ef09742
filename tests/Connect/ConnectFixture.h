#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "Common/CustomLogger.h"
#include "Common/Operation.h"
#include "Common/WindowHelper.h"
#include "Connect/ConnectAccess.h"
#include "Connect/ConsentScreens.h"
#include "Connect/Facade.h"
#include "Connect/LinkScreens.h"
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

// Stands in for the sign-in and profile screens: plain screens that record what they were
// made with; the test answers as the user would, and the screen then closes as the real
// one does (the sign-in screen behind a snapshot it hands over, the profile screen after
// its dismissal).
class FakeLinkScreens final : public detail::LinkScreens {
 public:
  struct SignIn {
    detail::TelemetrySpanPtr span;
    std::shared_ptr<detail::Channel> channel;
    bool wasBroken;
    TicketPtr ticket;
    SignInCompletion completion;
    std::weak_ptr<platform::ui::ViewController> screen;
  };
  struct Profiles {
    ProfilesArguments arguments;
    ProfilesCompletion completion;
    std::weak_ptr<platform::ui::ViewController> screen;
  };

  ViewControllerPtr makeSignInScreen(const detail::TelemetrySpanPtr& span, std::shared_ptr<detail::Channel> channel,
                                     bool wasBroken, TicketPtr ticket, SignInCompletion completion) override {
    auto screen = std::make_shared<platform::ui::ViewController>();
    signIns.push_back({span, std::move(channel), wasBroken, std::move(ticket), std::move(completion), screen});
    return screen;
  }
  ViewControllerPtr makeProfilesScreen(ProfilesArguments arguments, ProfilesCompletion completion) override {
    auto screen = std::make_shared<platform::ui::ViewController>();
    profiles.push_back({std::move(arguments), std::move(completion), screen});
    return screen;
  }

  // The last sign-in screen closes with this outcome; `snapshots` counts the snapshots laid
  // and not yet removed.
  void finishSignIn(std::shared_ptr<detail::CredentialsValidation> validation, bool canceled, bool closedAfterValidate,
                    std::optional<std::string> script = std::nullopt) {
    auto& last = signIns.back();
    ++snapshots;
    auto removed = std::make_shared<bool>(false);
    auto remove = [this, removed] {
      if (*removed) return;
      *removed = true;
      --snapshots;
    };
    detail::WindowHelper::dismissViewController(
        last.screen.lock(), nullptr, false,
        [completion = last.completion, remove, validation, canceled, closedAfterValidate, script] {
          completion(remove, validation, canceled, closedAfterValidate, script, std::string("Agent/2.0"));
        });
  }
  void finishProfiles(bool completed, bool hasCredentials, std::shared_ptr<detail::ChannelLoginInfo> loginInfo,
                      ErrorPtr error, bool backPressed) {
    auto& last = profiles.back();
    detail::WindowHelper::dismissViewController(
        last.screen.lock(), nullptr, false,
        [completion = last.completion, completed, hasCredentials, loginInfo, error, backPressed] {
          completion(completed, hasCredentials, loginInfo, error, backPressed);
        });
  }

  std::vector<SignIn> signIns;
  std::vector<Profiles> profiles;
  int snapshots = 0;
};

// A Connect over the back-end services of BackendFixture, with the catalogue, content
// configuration and consents on a manual clock, a logger of its own and a host info
// dictionary (and the reason it could not be loaded) the test sets.
class ConnectFixture : public BackendFixture {
 protected:
  ConnectFixture() { platform::MainQueue::shared().bindToCurrentThread(); }

  detail::FacadeServices services() {
    return {settings,
            rest,
            client,
            userStore,
            config,
            catalogue,
            consents,
            telemetry,
            customLogger,
            [this] { return hostInfo; },
            [this] { return hostInfoProblem; },
            consentScreens,
            linkScreens};
  }
  detail::Facade& facade() { return *detail::ConnectAccess::facade(*connect); }

  // Returns once every call queued before has finished.
  void awaitQueuedCalls() {
    await<>([](auto done) { detail::Operation::startOperationWithBlock(done); });
  }

  // Configures an API key and the user's tokens, and waits until it has been applied.
  void signIn(const std::string& accessToken = "access-1") {
    ConnectOptions options;
    options.setKey(std::string("app-key"));
    options.setAccessToken(accessToken);
    options.setRefreshToken(std::string("refresh-1"));
    connect->configure(options);
    awaitQueuedCalls();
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
  std::optional<std::string> hostInfoProblem;
  std::shared_ptr<FakeConsentScreens> consentScreens = std::make_shared<FakeConsentScreens>();
  std::shared_ptr<FakeLinkScreens> linkScreens = std::make_shared<FakeLinkScreens>();
  std::unique_ptr<Connect> connect = detail::ConnectAccess::make(std::make_unique<detail::Facade>(services()));
};

}  // namespace ztk::test
