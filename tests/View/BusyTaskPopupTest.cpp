// The busy popup's look and its placement in the safe area.
#include <gtest/gtest.h>

#include "Common/BundleResources.h"
#include "View/BusyTaskPopup.h"
#include "support/MainQueuePump.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using namespace platform::ui;

TEST(BusyTaskPopup, TheTextSits80PointsAboveTheSafeAreasCentreAndTheIndicatorAtIt) {
  test::ScopedRecordingUI ui;
  auto popup = std::make_shared<BusyTaskPopup>("Working on it");
  ui.window()->rootViewController()->present(popup, false, nullptr);
  test::pumpPending();

  EXPECT_EQ(popup->view()->backgroundColor(), Color::rgb255(0, 0, 0));
  const auto& indicator = *popup->activityIndicator();
  EXPECT_TRUE(indicator.isAnimating());
  EXPECT_TRUE(indicator.hidesWhenStopped());
  EXPECT_EQ(indicator.color(), BundleResources::getSDKMainColor());
  const auto& label = *popup->loadingTextLabel();
  EXPECT_EQ(label.text(), "Working on it");
  EXPECT_EQ(label.alignment(), TextAlignment::Center);
  EXPECT_EQ(label.textColor(), Color::rgb255(255, 255, 255));

  // Centred in the safe area; the text's area ends 160 points higher, so its centre is 80
  // points above the indicator's, whatever the unsafe edges.
  for (const Insets& safe : {Insets{}, Insets{44, 10, 34, 20}}) {
    ui.window()->setSafeAreaInsets(safe);
    EXPECT_EQ(indicator.layout().vertical, Layout::Align::Center);
    EXPECT_EQ(indicator.layout().horizontal, Layout::Align::Center);
    EXPECT_EQ(indicator.layout().margins, safe);
    EXPECT_EQ(indicator.layout().width, 37) << "the large indicator";
    EXPECT_EQ(indicator.layout().height, 37);
    EXPECT_EQ(label.layout().vertical, Layout::Align::Center);
    EXPECT_EQ(label.layout().horizontal, Layout::Align::Fill) << "from one safe edge to the other";
    EXPECT_EQ(label.layout().margins, (Insets{safe.top, safe.left, safe.bottom + 160, safe.right}));
  }
}

}  // namespace
}  // namespace ztk::detail
