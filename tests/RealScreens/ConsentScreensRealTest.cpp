#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "Common/WindowHelper.h"
#include "LocalBackend/ConsentPage.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "Services/Consents/ConsentsService.h"
#include "View/UserConsentViewController.h"
#include "support/BackendFixture.h"
#include "support/CapturingLogger.h"

// The consent screens in real WebKitGTK views on the headless display: the pending consents
// of the local back-end, each shown from the back-end's legal-document site, answered by
// clicking the page's own buttons.
namespace ztk::detail {
namespace {

using test::pumpUntil;

class RealConsentScreens : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
    savedInfo_ = platform::HostBundle::shared().infoDictionary();
    platform::HostBundle::shared().setInfoDictionary(Json{{"CFBundleDisplayName", "Host App"}});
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
    platform::HostBundle::shared().setInfoDictionary(savedInfo_);
    BackendFixture::TearDown();
  }

  // Runs a script in the page's own world and gives its value.
  static std::optional<Json> evaluate(platform::WebView& view, const std::string& script) {
    bool done = false;
    std::optional<Json> result;
    view.evaluateJavaScript(script, platform::ScriptWorld::Page, [&](std::optional<Json> value, ErrorPtr) {
      result = std::move(value);
      done = true;
    });
    pumpUntil([&] { return done; }, std::chrono::seconds(10));
    return result;
  }
  // Waits until the page's script has set up the bridge and announced it to the page.
  static bool bridgeReady(platform::WebView& view) {
    return pumpUntil(
        [&] { return evaluate(view, "document.body ? (document.body.dataset.bridge || '') : ''") == Json("ready"); },
        std::chrono::seconds(30));
  }

  GtkWidget* host_ = nullptr;
  std::shared_ptr<platform::ui::Window> window_;
  Json savedInfo_;
};

TEST_F(RealConsentScreens, TheBackEndsPendingConsentsAreAnsweredOnTheirOwnPages) {
  backend::ConsentPage site;
  backend.setFixture("legal-consents", site.withDocumentUrls(backend.fixture("legal-consents")));
  ConsentsService consents(client, telemetry);
  auto [pending, error] = await<ConsentsService::ConsentListPtr, ErrorPtr>(
      [&](auto done) { consents.getLegalConsents(nullptr, nullptr, done); });
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);  // the mandatory terms, then the optional newsletter

  test::CapturingLogger::Scope log;
  int calls = 0;
  bool acceptedAll = true, acceptedAllRequired = false;
  auto container = std::make_shared<UserConsentViewController>(
      *pending, telemetry.createSpan("request_user_consent"), std::make_shared<CancellationTicket>(),
      [&](bool all, bool required, ErrorPtr) {
        ++calls;
        acceptedAll = all;
        acceptedAllRequired = required;
      },
      consents, telemetry);
  auto navigation = std::make_shared<platform::ui::NavigationController>(container);
  WindowHelper::getPresentedViewController()->present(navigation, true, nullptr);

  // The terms: shown with the app's name, titled by the page itself; accepted.
  auto terms = container->currentConsentPage();
  ASSERT_TRUE(terms && terms->webView());
  ASSERT_TRUE(bridgeReady(*terms->webView())) << "the page's bridge never came up";
  EXPECT_EQ(evaluate(*terms->webView(), "document.getElementById('asked').textContent"), Json("Asked by Host App"));
  EXPECT_TRUE(pumpUntil([&] { return navigation->titleLabel()->text() == "Terms of use (please read)"; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(500));  // let GTK draw
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);
  EXPECT_TRUE(platform::ui::GtkUIBackend::shared()->saveScreenshot(
      *navigation, std::string(ZTK_SCREENSHOT_DIR) + "/consent-page.png"));
  evaluate(*terms->webView(), "document.getElementById('accept').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return container->currentConsentPage() != terms; }, std::chrono::seconds(30)));

  // The newsletter: declined, which ends the walk.
  auto news = container->currentConsentPage();
  ASSERT_TRUE(news && news->webView());
  ASSERT_TRUE(bridgeReady(*news->webView()));
  EXPECT_EQ(navigation->titleLabel()->text(), "Newsletter (please read)");
  evaluate(*news->webView(), "document.getElementById('decline').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }, std::chrono::seconds(30))) << "the walk did not end";
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));

  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(acceptedAll);
  EXPECT_TRUE(acceptedAllRequired);
  EXPECT_EQ(window_->rootViewController()->presentedViewController(), nullptr);
  // Each page closed right after its last message; replies that found it gone are no fault.
  EXPECT_EQ(log->errorLinesWith({"sending script result"}), 0u);
  EXPECT_EQ(log->errorLinesWith({}), 0u) << "an answered walk logs no error";
  const Json stored = backend.legalConsents();
  EXPECT_EQ(stored[0]["status"], 1) << "the terms were granted";
  EXPECT_EQ(stored[1]["status"], 2) << "the newsletter was revoked";
  bool named = false;
  for (const auto& request : site.server().requests()) {
    named = named || (request.path == "/legal/terms-3" && request.query == "app_name=Host%20App");
  }
  EXPECT_TRUE(named) << "the document was asked for with the app's name";
}

}  // namespace
}  // namespace ztk::detail
