// A cancelled ticket ends a call that waits for the user on the SDK's own screens (the
// consent container, the profile screen): the call answers once, with
// ErrorCodeOperationCanceled, and nothing stays shown.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "Connect/ConnectFixture.h"
#include "Connect/SdkLinkScreens.h"
#include "Connect/WindowConsentScreens.h"
#include "Services/CDS/ChannelService.h"
#include "View/ProfilesViewController.h"
#include "View/UserConsentViewController.h"
#include "support/FakeDevice.h"
#include "support/RecordingUI.h"
#include "support/ScriptedWebView.h"

namespace ztk::test {
namespace {

class CancelledScreensTest : public ConnectFixture {
 protected:
  // A Connect over the SDK's own screens, drawn by the doubles.
  std::unique_ptr<Connect> withTheSdksScreens() {
    auto s = services();
    s.consentScreens = detail::WindowConsentScreens::withConsentContainer(consents, telemetry);
    s.linkScreens = std::make_shared<detail::SdkLinkScreens>(
        detail::WebViewController::Services{&telemetry, &client, &userStore, {}},
        detail::ProfilesViewController::Services{&telemetry, &client, &userStore, &channelService, device, {}});
    return detail::ConnectAccess::make(std::make_unique<detail::Facade>(s));
  }

  // Waits until a screen of this kind is on top and, when given, until `ready` holds;
  // cancels the ticket then, and waits for the call's answers.
  template <class Screen>
  void cancelWhenShown(CancellationTicket& ticket, const int& calls, const std::function<bool()>& ready = {}) {
    ASSERT_TRUE(pumpUntil([&] {
      auto top = RecordingUIBackend::topScreen(*ui.window());
      if (auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(top)) {
        top = navigation->rootViewController();
      }
      return std::dynamic_pointer_cast<Screen>(top) != nullptr;
    })) << "the screen was never shown";
    if (ready) {
      ASSERT_TRUE(pumpUntil(ready)) << "not ready to cancel";
    }
    EXPECT_EQ(calls, 0);
    ticket.cancel();
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; })) << "no answer";
    pumpPending();
  }

  ScopedRecordingUI ui;
  ScopedScriptedWebEngine web;
  detail::ChannelService channelService{client};
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
};

TEST_F(CancelledScreensTest, ACallWaitingOnTheConsentOrProfileScreenAnswersCanceledOnce) {
  signIn();
  auto sdk = withTheSdksScreens();

  // Asking for the pending consents.
  auto ticket = std::make_shared<CancellationTicket>();
  int calls = 0;
  bool accepted = true;
  ErrorPtr error;
  sdk->requestUserConsent(ticket, [&](bool all, ErrorPtr e) {
    ++calls;
    accepted = all;
    error = std::move(e);
  });
  cancelWhenShown<detail::UserConsentViewController>(*ticket, calls);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_EQ(RecordingUIBackend::topScreen(*ui.window()), ui.window()->rootViewController());

  // Choosing another profile of a linked service.
  backend.setFixture("legal-consents", Json::array());
  clock->advance(std::chrono::hours(48));  // past the consents service's cache
  auto [listed, listError] = list(&Connect::fetchServices);
  ASSERT_EQ(listError, nullptr);
  std::shared_ptr<StreamingService> flix;
  for (const auto& s : listed) {
    if (s->name() == "Streamflix") flix = s;
  }
  ASSERT_TRUE(flix);
  auto linked = std::make_shared<detail::ChannelLoginInfo>();
  linked->ID = "flix";
  linked->Username = "anna@example.test";
  linked->IsValid = true;
  linked->ValidationSuccessful = true;
  catalogue.getChannelFromCache("Streamflix")->LoginInfo = linked;
  ticket = std::make_shared<CancellationTicket>();
  calls = 0;
  error = nullptr;
  // The back-end refuses this login's profiles; its answer waits until the call has been
  // cancelled, so that the cancel, not the refusal, ends the call.
  std::promise<void> answerProfiles;
  backend.hold("POST", "*/credentials/profiles", answerProfiles.get_future().share());
  sdk->manageLinkedService(flix, ticket, [&](std::shared_ptr<StreamingService>, ErrorPtr e) {
    ++calls;
    error = std::move(e);
  });
  cancelWhenShown<detail::ProfilesViewController>(*ticket, calls, [&] { return backend.heldRequests() == 1; });
  answerProfiles.set_value();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_EQ(RecordingUIBackend::topScreen(*ui.window()), ui.window()->rootViewController());
  EXPECT_EQ(catalogue.getChannelFromCache("Streamflix")->LoginInfo->Username, "anna@example.test")
      << "a cancelled manage keeps the login";
}

}  // namespace
}  // namespace ztk::test
