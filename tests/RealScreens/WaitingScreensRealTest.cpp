#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "Common/WindowHelper.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "View/BusyTaskPopup.h"
#include "View/ChannelLoginLoadingViewController.h"
#include "support/MainQueuePump.h"

// The two waiting screens drawn by GTK on the headless display, kept as screenshots.
namespace ztk::detail {
namespace {

using test::pumpUntil;

TEST(RealWaitingScreens, TheBusyPopupAndTheLoginLoadingScreenAreDrawn) {
  if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
  GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(host), 800, 600);
  gtk_widget_show_all(host);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(host); }));
  platform::ui::GtkUIBackend::shared()->windowFor(host);
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);

  const std::vector<std::pair<std::shared_ptr<platform::ui::ViewController>, std::string>> screens = {
      {std::make_shared<BusyTaskPopup>("Getting your profiles"), "busy-popup.png"},
      {std::make_shared<ChannelLoginLoadingViewController>("Flix"), "login-loading.png"},
  };
  for (const auto& [screen, file] : screens) {
    bool shown = false;
    WindowHelper::presentViewController(screen, WindowHelper::getPresentedViewController(), nullptr, false,
                                        [&] { shown = true; });
    ASSERT_TRUE(pumpUntil([&] { return shown; }));
    ASSERT_TRUE(platform::ui::GtkUIBackend::waitForPaint(platform::ui::GtkUIBackend::shared()->nativeWindowOf(*screen),
                                                         test::kRealScreenWait));
    EXPECT_TRUE(
        platform::ui::GtkUIBackend::shared()->saveScreenshot(*screen, std::string(ZTK_SCREENSHOT_DIR) + "/" + file));
    if (auto busy = std::dynamic_pointer_cast<BusyTaskPopup>(screen)) {
      // The large indicator, as large as the other screens' (37 to 40 points).
      auto* spinner = static_cast<GtkWidget*>(platform::ui::GtkUIBackend::widgetOf(*busy->activityIndicator()));
      ASSERT_NE(spinner, nullptr);
      for (const int size : {gtk_widget_get_allocated_width(spinner), gtk_widget_get_allocated_height(spinner)}) {
        EXPECT_GE(size, 37);
        EXPECT_LE(size, 40);
      }
    }
    if (auto loading = std::dynamic_pointer_cast<ChannelLoginLoadingViewController>(screen)) {
      // The preparing view starts below the hidden back button's place, as GTK lays it out.
      auto* preparing = static_cast<GtkWidget*>(platform::ui::GtkUIBackend::widgetOf(*loading->channelLoginLoading()));
      ASSERT_NE(preparing, nullptr);
      ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_allocated_height(preparing) > 1; }));
      int x = 0, y = 0;
      ASSERT_TRUE(gtk_widget_translate_coordinates(preparing, gtk_widget_get_toplevel(preparing), 0, 0, &x, &y));
      EXPECT_GE(y, 60) << "the preparing view's top";
    }
    bool gone = false;
    screen->presentingViewController()->dismiss(false, [&] { gone = true; });
    ASSERT_TRUE(pumpUntil([&] { return gone; }));
  }
  gtk_widget_destroy(host);
  test::pumpPending();
}

}  // namespace
}  // namespace ztk::detail
