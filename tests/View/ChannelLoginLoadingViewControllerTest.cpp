// The login-loading screen: built when made, its parts in the safe area, the hidden back
// button that does nothing.
#include <gtest/gtest.h>

#include "View/ChannelLoginLoadingViewController.h"
#include "support/MainQueuePump.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using namespace platform::ui;

TEST(ChannelLoginLoadingViewController, IsBuiltWhenMadeAndLaysItsPartsInTheSafeArea) {
  test::ScopedRecordingUI ui;
  auto screen = std::make_shared<ChannelLoginLoadingViewController>("Flix");
  ASSERT_TRUE(screen->isViewLoaded()) << "built while it is made";
  EXPECT_EQ(screen->view()->backgroundColor(), Color::rgb255(0, 0, 0));
  EXPECT_EQ(screen->channelName(), "Flix");

  const auto& loading = *screen->channelLoginLoading();
  EXPECT_FALSE(loading.isHidden());
  EXPECT_TRUE(loading.preparingImage()->isAnimating());
  EXPECT_EQ(loading.loadingTextLabel()->text(), "Preparing Flix…");

  // Top to bottom: the back button in a place of its own height (kept while the button is
  // hidden), the preparing view taking the room, the disclaimer.
  auto* backArea = screen->backButton()->superview();
  ASSERT_NE(backArea, nullptr);
  EXPECT_EQ(backArea->layout().height, 60);
  EXPECT_FALSE(backArea->isHidden());
  auto* stack = backArea->superview();
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->subviews().size(), 3u);
  EXPECT_EQ(stack->subviews()[0].get(), backArea);
  EXPECT_EQ(stack->subviews()[1], screen->channelLoginLoading());
  EXPECT_EQ(stack->subviews()[2], screen->privacyPolicy());
  EXPECT_TRUE(loading.layout().expand);

  ui.window()->rootViewController()->present(screen, false, nullptr);
  test::pumpPending();
  ui.window()->setSafeAreaInsets({44, 10, 34, 20});
  EXPECT_EQ(stack->layout().margins, (Insets{44, 0, 34, 0}));
  EXPECT_EQ(screen->backButton()->layout().width, 48);
  EXPECT_EQ(screen->backButton()->layout().height, 60);
  EXPECT_EQ(screen->backButton()->layout().margins.left, 10);
  EXPECT_EQ(loading.layout().margins, (Insets{0, 10, 0, 20}));
  EXPECT_EQ(screen->privacyPolicy()->textContainerInset().bottom, 0) << "15 less the window's 34, never below 0";
}

TEST(ChannelLoginLoadingViewController, TheBackButtonIsHiddenAndDoesNothing) {
  test::ScopedRecordingUI ui;
  auto screen = std::make_shared<ChannelLoginLoadingViewController>("Flix");
  ui.window()->rootViewController()->present(screen, false, nullptr);
  test::pumpPending();
  const auto& back = *screen->backButton();
  EXPECT_TRUE(back.isHidden());
  EXPECT_EQ(back.symbol(), "chevron.backward");
  EXPECT_EQ(back.tintColor(), Color::rgb255(255, 255, 255));
  screen->backButton()->tap();
  screen->backClicked();
  test::pumpPending();
  EXPECT_EQ(ui.window()->rootViewController()->presentedViewController(), screen) << "still shown";
  EXPECT_EQ(ui->transitions.size(), 1u) << "nothing presented or dismissed";
}

}  // namespace
}  // namespace ztk::detail
