#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "Common/BundleResources.h"
#include "Common/WindowHelper.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "RealScreens/RealScreensSupport.h"
#include "Services/CDS/ChannelService.h"
#include "View/ChannelProfileTableViewCell.h"
#include "View/ChannelProfilesLoading.h"
#include "View/ProfilesViewController.h"
#include "support/BackendFixture.h"
#include "support/FakeDevice.h"

// The profile-selection screen drawn by GTK on the headless display against the local
// back-end, with profile pictures: the list with its check mark and the PIN prompt are kept
// as screenshots, and a PIN typed into the real dialog is checked by the back-end.
namespace ztk::detail {
namespace {

using backend::LocalBackend;
using platform::ui::AlertController;
using platform::ui::GtkUIBackend;
using test::findChild;
using test::pumpUntil;
using test::screenshotPath;

// A PNG picture of one colour, as a service would serve a profile's picture.
std::string picture(guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 96, 96);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Waits until the window of `screen` shows what changed so far.
bool painted(platform::ui::ViewController& screen) {
  return GtkUIBackend::waitForPaint(GtkUIBackend::shared()->nativeWindowOf(screen), test::kRealScreenWait);
}

class RealProfilesScreen : public test::BackendFixture {};

TEST_F(RealProfilesScreen, TheListWithPicturesAndThePinPromptAreDrawnAndWork) {
  if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
  auto accounts = backend.fixture("accounts");
  accounts["flix"]["Profiles"] = Json::array({
      {{"ID", "p-anna"}, {"Name", "Anna"}, {"ImageID", "img-anna"}, {"IsDefault", true}},
      {{"ID", "p-ben"}, {"Name", "Ben"}, {"ImageID", "img-ben"}, {"IsPinProtected", true}},
      {{"ID", "p-cara"}, {"Name", "Cara"}, {"ImageID", "img-cara"}},
      {{"ID", "p-kids"}, {"Name", "Kids"}, {"IsKids", true}},
  });
  accounts["flix"]["Pins"] = Json{{"p-ben", "2468"}};
  backend.setFixture("accounts", accounts);
  const std::pair<const char*, guint32> pictures[] = {
      {"img-anna", 0xe4572eff}, {"img-ben", 0x29335cff}, {"img-cara", 0xf3a712ff}};
  for (const auto& [id, colour] : pictures) {
    backend.inject({"GET", "", std::string("/api/v10/image/") + id, {200, {}, picture(colour), "image/png"}});
  }

  GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(host), 480, 720);
  gtk_widget_show_all(host);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(host); }));
  GtkUIBackend::shared()->windowFor(host);

  ChannelService channelService(client);
  auto device = std::make_shared<test::FakeDevice>();
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ID = "flix";
  info->Username = "anna@example.test";
  info->Password = "harbour-1";
  int calls = 0;
  bool success = false;
  std::shared_ptr<ChannelLoginInfo> handedBack;
  auto screen =
      ProfilesViewController::create(nullptr, "flix", "Flix", LocalBackend::channelBase(0), info,
                                     ProfilesViewController::kModeLink, 0, 0, std::nullopt, std::nullopt, nullptr,
                                     [&](bool ok, bool, std::shared_ptr<ChannelLoginInfo> loginInfo, ErrorPtr, bool) {
                                       ++calls;
                                       success = ok;
                                       handedBack = std::move(loginInfo);
                                     },
                                     {&telemetry, &client, &userStore, &channelService, device, {}});
  screen->setModalPresentationStyle(platform::ui::ViewController::ModalPresentationStyle::OverFullScreen);
  bool shown = false;
  WindowHelper::presentViewController(screen, WindowHelper::getPresentedViewController(), nullptr, false,
                                      [&] { shown = true; });
  ASSERT_TRUE(pumpUntil([&] { return shown; }));
  // The overlay leaves 2 s after it was made; the pictures arrive meanwhile.
  ASSERT_TRUE(pumpUntil(
      [&] {
        if (!screen->profilesLoading()->isHidden() || screen->rows().size() != 4) return false;
        for (const auto& row : screen->rows()) {
          if (!row->profileImageView()->image()) return false;
        }
        return true;
      },
      test::kRealScreenWait));
  EXPECT_EQ(screen->selectedProfile(), screen->profiles()[0]) << "the default profile";
  EXPECT_NE(screen->rows()[0]->profileImageView()->image(), BundleResources::profileIcon());
  EXPECT_EQ(screen->rows()[3]->profileImageView()->image(), BundleResources::profileIcon());
  ASSERT_TRUE(painted(*screen));
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*screen, screenshotPath("profiles-list.png")));
  // A row's separator runs across the check mark's column to the row's right edge; its name
  // stops before that column.
  {
    auto& first = *screen->rows()[0];
    auto* line = static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*first.horizontalLineView()));
    auto* name = static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*first.profileName()));
    ASSERT_TRUE(line && name);
    auto* row = gtk_widget_get_ancestor(line, GTK_TYPE_LIST_BOX_ROW);
    ASSERT_NE(row, nullptr);
    const int rowWidth = gtk_widget_get_allocated_width(row);
    int lineLeft = 0, nameLeft = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(line, row, 0, 0, &lineLeft, &y));
    ASSERT_TRUE(gtk_widget_translate_coordinates(name, row, 0, 0, &nameLeft, &y));
    EXPECT_EQ(lineLeft, 10 + 48 + 12);
    EXPECT_EQ(lineLeft + gtk_widget_get_allocated_width(line), rowWidth);
    EXPECT_LE(nameLeft + gtk_widget_get_allocated_width(name), rowWidth - platform::ui::ListView::kAccessoryWidth);
  }

  // A tap on Ben's row in GTK asks for his PIN in a real dialog.
  auto* listBox = findChild(static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*screen->tableView())), GTK_TYPE_LIST_BOX);
  ASSERT_NE(listBox, nullptr);
  g_signal_emit_by_name(listBox, "row-activated", gtk_list_box_get_row_at_index(GTK_LIST_BOX(listBox), 1));
  std::shared_ptr<AlertController> prompt;
  ASSERT_TRUE(pumpUntil([&] {
    prompt = std::dynamic_pointer_cast<AlertController>(screen->presentedViewController());
    return prompt && GtkUIBackend::shared()->nativeWindowOf(*prompt);
  }));
  auto* dialog = static_cast<GtkWidget*>(GtkUIBackend::shared()->nativeWindowOf(*prompt));
  gtk_entry_set_text(GTK_ENTRY(findChild(dialog, GTK_TYPE_ENTRY)), "2468");
  ASSERT_TRUE(painted(*prompt));
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*prompt, screenshotPath("profiles-pin-prompt.png")));
  gtk_button_clicked(GTK_BUTTON(findChild(dialog, GTK_TYPE_BUTTON, prompt->actions()[0].title.c_str())));
  ASSERT_TRUE(pumpUntil([&] { return !screen->isValidatingPin(); }, test::kRealScreenWait));
  EXPECT_EQ(screen->selectedProfile(), screen->profiles()[1]);
  EXPECT_EQ(info->PIN, "2468");
  ASSERT_TRUE(pumpUntil([&] { return !screen->presentedViewController(); })) << "the prompt goes";
  ASSERT_TRUE(painted(*screen));
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*screen, screenshotPath("profiles-list-pin-chosen.png")));

  // Continue, clicked in GTK, confirms the choice and closes the screen.
  gtk_button_clicked(GTK_BUTTON(GtkUIBackend::widgetOf(*screen->continueButton())));
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  EXPECT_TRUE(success);
  ASSERT_TRUE(handedBack);
  EXPECT_EQ(handedBack->ProfileID, "p-ben");
  EXPECT_EQ(GtkUIBackend::shared()->nativeWindowOf(*screen), nullptr);
  gtk_widget_destroy(host);
  test::pumpPending();
}

}  // namespace
}  // namespace ztk::detail
