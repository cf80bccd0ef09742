// The consent container goes over the top-most screen, inside a navigation screen,
// full-screen and animated; without a window nothing is made.
#include <gtest/gtest.h>

#include "Connect/WindowConsentScreens.h"
#include "support/MainQueuePump.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using platform::ui::NavigationController;
using platform::ui::ViewController;

TEST(WindowConsentScreens, PresentsTheContainerInANavigationScreen) {
  test::ScopedRecordingUI ui;
  platform::MainQueue::shared().bindToCurrentThread();
  auto hostScreen = std::make_shared<ViewController>();
  ui.window()->rootViewController()->present(hostScreen, false, nullptr);
  test::pumpPending();

  ConsentScreens::ConsentList consents = {std::make_shared<LegalConsent>()};
  auto ticket = std::make_shared<CancellationTicket>();
  std::shared_ptr<ViewController> container;
  ConsentScreens::Completion handedOver;
  WindowConsentScreens screens([&](const ConsentScreens::ConsentList& list, const TelemetrySpanPtr&,
                                   std::shared_ptr<CancellationTicket> t, ConsentScreens::Completion completion) {
    EXPECT_EQ(list, consents);
    EXPECT_EQ(t, ticket);
    handedOver = std::move(completion);
    container = std::make_shared<ViewController>();
    return container;
  });
  bool answered = false;
  ASSERT_TRUE(screens.present(consents, nullptr, ticket,
                              [&](bool all, bool required, ErrorPtr error) { answered = all && required && !error; }));
  test::pumpPending();

  auto navigation = std::dynamic_pointer_cast<NavigationController>(hostScreen->presentedViewController());
  ASSERT_NE(navigation, nullptr) << "over the top-most screen";
  EXPECT_EQ(navigation->rootViewController(), container);
  EXPECT_EQ(navigation->modalPresentationStyle(), ViewController::ModalPresentationStyle::FullScreen);
  ASSERT_FALSE(ui->transitions.empty());
  EXPECT_TRUE(ui->transitions.back().animated);
  ASSERT_TRUE(handedOver);
  handedOver(true, true, nullptr);
  EXPECT_TRUE(answered);
}

TEST(WindowConsentScreens, WithoutAWindowNothingIsMade) {
  test::ScopedRecordingUI ui;
  ui->applicationKeyWindow = nullptr;
  ui->scenes.clear();
  bool made = false;
  WindowConsentScreens screens([&](auto&&...) {
    made = true;
    return std::make_shared<ViewController>();
  });
  EXPECT_FALSE(screens.present({std::make_shared<LegalConsent>()}, nullptr, nullptr, [](bool, bool, ErrorPtr) {}));
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace ztk::detail
