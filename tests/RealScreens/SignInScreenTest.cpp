#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "LocalBackend/SignInPage.h"
#include "Model/WebViewInputElementsData.h"
#include "Platform/Log/Log.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "View/LocalSettingsControl.h"
#include "View/WebViewController.h"
#include "support/BackendFixture.h"

// The sign-in screen in a real WebKitGTK view on the headless display, against a sign-in
// site of its own and the local back-end for the configuration and the validation.
namespace ztk::detail {
namespace {

using test::pumpUntil;

class RealSignIn : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
    host_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(host_), 800, 600);
    gtk_container_add(GTK_CONTAINER(host_), gtk_label_new("The host application's own screen"));
    gtk_widget_show_all(host_);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(host_); }));
    window_ = platform::ui::GtkUIBackend::shared()->windowFor(host_);
  }
  void TearDown() override {
    if (host_) gtk_widget_destroy(host_);
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    BackendFixture::TearDown();
  }

  GtkWidget* host_ = nullptr;
  std::shared_ptr<platform::ui::Window> window_;
};

TEST_F(RealSignIn, AFilledFormIsSubmittedAndTheDoneExpressionSignsIn) {
  backend::SignInPage site;
  backend.setFixture("webview-config",
                     Json{{"flix",
                           {{"Url", site.signInUrl()},
                            {"DoneExpression", R"(Url.AbsolutePath == "/done" && Cookies["sid"].Value == "s-1")"},
                            {"UserAgent", "FlixAgent/1.0"},
                            {"Headers", {{"X-Flix-Client", "sdk"}}}}}});
  // Remembered from an earlier sign-in on the same site.
  userStore.setChannelWebViewInputFieldsInfo(
      "flix", WebViewInputElementsData::loadFromDictionary(
                  Json{{"inputElements", Json::array({Json{{"id", "user"},
                                                           {"name", "user"},
                                                           {"value", "anna@example.test"},
                                                           {"type", "email"},
                                                           {"windowSrc", site.signInUrl()}},
                                                      Json{{"id", "pass"},
                                                           {"name", "pass"},
                                                           {"value", "harbour-1"},
                                                           {"type", "password"},
                                                           {"windowSrc", site.signInUrl()}}})}}));
  auto channel = std::make_shared<Channel>();
  channel->ID = "flix";
  channel->Name = "Flix";
  channel->CDSUrl = backend::LocalBackend::channelBase(0);

  int calls = 0;
  WebViewController::ValidationPtr result;
  bool closedAfterValidate = false;
  auto screen = WebViewController::create(
      telemetry.createSpan("login.activity"), channel, false, std::make_shared<CancellationTicket>(),
      [&](WebViewController::RemoveSnapshot remove, WebViewController::ValidationPtr validation, bool, bool closed,
          std::optional<std::string>, std::optional<std::string>) {
        ++calls;
        result = validation;
        closedAfterValidate = closed;
        if (remove) remove();
      },
      WebViewController::Services{&telemetry, &client, &userStore, [this] {
                                    return std::make_shared<LocalSettingsControl>(LocalSettingsControl::Dependencies{
                                        &telemetry, &client, &settings, "Agent", backend.sessionHooks()});
                                  }});
  bool shown = false;
  WindowHelper::presentViewController(screen, WindowHelper::getPresentedViewController(), nullptr, false,
                                      [&] { shown = true; });
  ASSERT_TRUE(pumpUntil([&] { return shown; }));

  // The page loads, the remembered fields are filled in and collected back.
  ASSERT_TRUE(pumpUntil(
      [&] {
        auto user = screen->fields().find("user");
        auto pass = screen->fields().find("pass");
        return user != screen->fields().end() && user->second == "anna@example.test" &&
               pass != screen->fields().end() && pass->second == "harbour-1";
      },
      std::chrono::seconds(30)))
      << "the form was not filled and collected";
  EXPECT_EQ(screen->fields().at("csrf"), "c-1");
  pumpUntil([] { return false; }, std::chrono::milliseconds(500));  // let GTK draw
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);
  EXPECT_TRUE(platform::ui::GtkUIBackend::shared()->saveScreenshot(
      *screen, std::string(ZTK_SCREENSHOT_DIR) + "/sign-in-filled.png"));

  // The user submits; the done page and its cookie decide, the back-end validates.
  bool clicked = false;
  screen->webView()->evaluateJavaScript("document.getElementById('go').click(); true",
                                        [&](std::optional<Json>, ErrorPtr) { clicked = true; });
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }, std::chrono::seconds(30))) << "the sign-in did not end";
  EXPECT_TRUE(clicked);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->Success);
  EXPECT_EQ(result->Username, "anna@example.test");
  EXPECT_TRUE(closedAfterValidate);

  const auto& urls = screen->navigatedUrls();
  EXPECT_NE(std::find(urls.begin(), urls.end(), site.doneUrl()), urls.end());
  bool sidSeen = false;
  for (const auto& cookie : screen->cookies()) sidSeen = sidSeen || (cookie->name() == "sid" && cookie->isHTTPOnly());
  EXPECT_TRUE(sidSeen);
  bool posted = false, decorated = false;
  for (const auto& request : site.server().requests()) {
    posted = posted || (request.method == "POST" && request.body.find("user=anna%40example.test") != std::string::npos);
    decorated =
        decorated || (request.method == "GET" && request.path == "/signin" &&
                      request.header("X-Flix-Client") == "sdk" && request.header("User-Agent") == "FlixAgent/1.0");
  }
  EXPECT_TRUE(posted) << "the form was submitted with the filled values";
  EXPECT_TRUE(decorated) << "the sign-in site's own page got the configured headers";
  EXPECT_EQ(backend.requests("POST", "/api/v10/settings/flix/credentials/webview/validate").size(), 1u);
  platform::log::flush();
  EXPECT_TRUE(logger->contains("Evaluating doneExpression returned True"));
  EXPECT_EQ(window_->rootViewController()->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace ztk::detail
