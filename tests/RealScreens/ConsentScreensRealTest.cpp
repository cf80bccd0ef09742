#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "Common/WindowHelper.h"
#include "LocalBackend/ConsentPage.h"
#include "LocalBackend/SocketServer.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "Services/Consents/ConsentsService.h"
#include "View/UserConsentViewController.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"
#include "support/CapturingLogger.h"

// The consent screens in real WebKitGTK views on the headless display: the pending consents
// of the local back-end, each shown from the back-end's legal-document site, answered by
// clicking the page's own buttons.
namespace ztk::detail {
namespace {

using test::pumpUntil;

// Tells whether a GObject has been finalized; made while it is alive.
class Finalized {
 public:
  explicit Finalized(GObject* object) : object_(object) { g_object_weak_ref(object_, &Finalized::mark, this); }
  ~Finalized() {
    if (!finalized_) g_object_weak_unref(object_, &Finalized::mark, this);
  }
  Finalized(const Finalized&) = delete;
  Finalized& operator=(const Finalized&) = delete;
  bool operator()() const { return finalized_; }

 private:
  static void mark(gpointer self, GObject*) { static_cast<Finalized*>(self)->finalized_ = true; }
  GObject* object_;
  bool finalized_ = false;
};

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
    test::pumpPending();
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
    pumpUntil([&] { return done; }, test::kRealScreenWait);
    return result;
  }
  // Waits until the page's script has set up the bridge and announced it to the page.
  static bool bridgeReady(platform::WebView& view) {
    return pumpUntil(
        [&] { return evaluate(view, "document.body ? (document.body.dataset.bridge || '') : ''") == Json("ready"); },
        test::kRealScreenWait);
  }

  // Shows the container for these consents, as the facade does.
  struct Walk {
    std::shared_ptr<UserConsentViewController> container;
    std::shared_ptr<platform::ui::NavigationController> navigation;
    int calls = 0;
    bool acceptedAllRequired = false;
    ErrorPtr error;
  };
  std::shared_ptr<Walk> present(ConsentsService& consents, const UserConsentViewController::ConsentList& list) {
    auto walk = std::make_shared<Walk>();
    walk->container = std::make_shared<UserConsentViewController>(
        list, telemetry.createSpan("request_user_consent"), std::make_shared<CancellationTicket>(),
        [walk](bool, bool required, ErrorPtr error) {
          ++walk->calls;
          walk->acceptedAllRequired = required;
          walk->error = std::move(error);
        },
        consents, telemetry);
    walk->navigation = std::make_shared<platform::ui::NavigationController>(walk->container);
    WindowHelper::getPresentedViewController()->present(walk->navigation, true, nullptr);
    return walk;
  }
  // The back-end's pending consents, their documents on `site`.
  UserConsentViewController::ConsentList pendingOn(ConsentsService& consents, const backend::ConsentPage& site) {
    backend.setFixture("legal-consents", site.withDocumentUrls(backend.fixture("legal-consents")));
    auto [pending, error] = await<ConsentsService::ConsentListPtr, ErrorPtr>(
        [&](auto done) { consents.getLegalConsents(nullptr, nullptr, done); });
    return pending ? *pending : UserConsentViewController::ConsentList{};
  }
  // Ends a walk the test left open, by the back button, while its fixture exists.
  static void endWithBack(Walk& walk) {
    while (walk.calls == 0 && walk.container->currentConsentPage()) {
      auto page = walk.container->currentConsentPage();
      walk.navigation->leftButton()->tap();
      pumpUntil([&] { return walk.calls > 0 || walk.container->currentConsentPage() != page; });
    }
    pumpUntil([&] { return walk.calls > 0; });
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
  Finalized termsGone(G_OBJECT(terms->webView()->nativeWidget()));
  ASSERT_TRUE(bridgeReady(*terms->webView())) << "the page's bridge never came up";
  EXPECT_EQ(evaluate(*terms->webView(), "document.getElementById('asked').textContent"), Json("Asked by Host App"));
  EXPECT_TRUE(pumpUntil([&] { return navigation->titleLabel()->text() == "Terms of use (please read)"; }));
  ASSERT_TRUE(platform::ui::GtkUIBackend::waitForContent(terms->webView()->nativeWidget(), test::kRealScreenWait))
      << "the page is drawn";
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);
  EXPECT_TRUE(platform::ui::GtkUIBackend::shared()->saveScreenshot(
      *navigation, std::string(ZTK_SCREENSHOT_DIR) + "/consent-page.png"));
  evaluate(*terms->webView(), "document.getElementById('accept').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return container->currentConsentPage() != terms; }, test::kRealScreenWait));

  // The newsletter: declined, which ends the walk.
  auto news = container->currentConsentPage();
  ASSERT_TRUE(news && news->webView());
  Finalized newsGone(G_OBJECT(news->webView()->nativeWidget()));
  ASSERT_TRUE(bridgeReady(*news->webView()));
  EXPECT_EQ(navigation->titleLabel()->text(), "Newsletter (please read)");
  evaluate(*news->webView(), "document.getElementById('decline').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }, test::kRealScreenWait)) << "the walk did not end";
  // Replies still on their way to a page end when its view does: a WebKit view lives until
  // every evaluation in it has called back.
  terms.reset();
  news.reset();
  navigation.reset();
  container.reset();
  ASSERT_TRUE(pumpUntil([&] { return termsGone() && newsGone(); })) << "a page's view outlived its screen";
  test::pumpPending();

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

// A frame of the document's own site cannot answer for the document: neither through the
// top document's events nor through its own window's sender (which posts as the frame it
// is, and is refused).
TEST_F(RealConsentScreens, AFrameOfTheDocumentsSiteCannotAnswerForIt) {
  backend::ConsentPage site;
  site.server().route("/legal/frame", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200,
                                   {},
                                   R"(<html><body><script>
      function post(body) {
        parent.document.dispatchEvent(new CustomEvent('ztk:post',
            {detail: JSON.stringify({name: 'kvrucli', body: body})}));
      }
      post({handle: 'f1', name: 'accept', data: null});
      post({handle: 'f2', name: 'close', data: null});
      var own = Object.getOwnPropertyNames(window).filter(function (n) {
        return n.indexOf('ztk') === 0 && typeof window[n] === 'function';
      });
      if (own.length) {
        window[own[0]]('kvrucli', {handle: 'f3', name: 'accept', data: null});
        window[own[0]]('kvrucli', {handle: 'f4', name: 'close', data: null});
      }
      </script></body></html>)",
                                   "text/html"};
  });
  ConsentsService consents(client, telemetry);
  auto walk = present(consents, pendingOn(consents, site));
  auto terms = walk->container->currentConsentPage();
  ASSERT_TRUE(terms && terms->webView());
  ASSERT_TRUE(bridgeReady(*terms->webView()));
  evaluate(*terms->webView(),
           "var f = document.createElement('iframe'); f.src = '/legal/frame'; document.body.appendChild(f); true");
  ASSERT_TRUE(pumpUntil([&] { return logger->contains("A consent page message from outside the document's site"); },
                        std::chrono::seconds(30)))
      << "the frame's own posts never arrived";
  EXPECT_EQ(walk->container->currentConsentPage(), terms) << "nothing answered the terms";
  EXPECT_FALSE(terms->updatingLegalConsentStatus());

  // The user's own answer decides.
  evaluate(*terms->webView(), "document.getElementById('decline').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return walk->calls > 0; }, std::chrono::seconds(30)));
  EXPECT_FALSE(walk->acceptedAllRequired);
  EXPECT_EQ(backend.legalConsents()[0]["status"], 2) << "the terms were declined, not granted";
}

// The page call (with the app's name and the bridge) runs only in documents of the
// document's own site: a page the document moves to elsewhere gets neither.
TEST_F(RealConsentScreens, ThePageCallRunsOnlyOnTheDocumentsSite) {
  backend::ConsentPage site;
  backend::LocalServer elsewhere(backend::LocalServer::Options{.tls = false});
  elsewhere.route("/elsewhere", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200, {}, "<html><body>elsewhere</body></html>", "text/html"};
  });
  elsewhere.start();
  ConsentsService consents(client, telemetry);
  auto walk = present(consents, pendingOn(consents, site));
  auto terms = walk->container->currentConsentPage();
  ASSERT_TRUE(terms && terms->webView());
  ASSERT_TRUE(bridgeReady(*terms->webView()));
  EXPECT_EQ(evaluate(*terms->webView(), "typeof window.kvrucli"), Json("object"));
  evaluate(*terms->webView(), "location.href = '" + elsewhere.baseUrl() + "/elsewhere'; true");
  // Logged when the screen has handled the finished load, after it would have run the call.
  ASSERT_TRUE(pumpUntil([&] { return logger->contains("Navigated to " + elsewhere.baseUrl() + "/elsewhere"); },
                        std::chrono::seconds(30)));
  EXPECT_EQ(evaluate(*terms->webView(), "typeof window.kvrucli"), Json("undefined"));
  EXPECT_EQ(evaluate(*terms->webView(), "document.documentElement.outerHTML.indexOf('Host App')"), Json(-1));
  endWithBack(*walk);
}

// A document whose site takes the connection and never answers: 30 s later (on the main
// queue's clock) the load is stopped and the page stops loading.
TEST_F(RealConsentScreens, TheDocumentsLoadTimesOut) {
  backend::RawServer silent(backend::RawServer::Behaviour::Stall);
  ConsentsService consents(client, telemetry);
  auto terms = LegalConsent::loadFromDictionary(backend.fixture("legal-consents")[0]);
  ASSERT_TRUE(terms);
  terms->url = silent.baseUrl() + "/legal/terms";
  auto clock = std::make_shared<platform::ManualClock>();
  platform::MainQueue::shared().setClock(clock);
  auto walk = present(consents, {terms});
  auto page = walk->container->currentConsentPage();
  ASSERT_TRUE(page && page->webView());
  ASSERT_TRUE(pumpUntil([&] { return silent.requestsSeen() == 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(page->loading());
  clock->advance(std::chrono::seconds(30));
  ASSERT_TRUE(pumpUntil([&] { return logger->contains("the load timed out"); }, std::chrono::seconds(10)))
      << "the load was not stopped";
  EXPECT_TRUE(logger->contains("Navigation (provisional) failed to " + silent.baseUrl()));
  EXPECT_FALSE(page->loading());
  endWithBack(*walk);
  platform::MainQueue::shared().setClock(nullptr);
}

// When a page's web process dies the walk ends with an error instead of an empty page.
TEST_F(RealConsentScreens, ADeadWebProcessEndsTheWalkWithAnError) {
  backend::ConsentPage site;
  ConsentsService consents(client, telemetry);
  auto walk = present(consents, pendingOn(consents, site));
  auto terms = walk->container->currentConsentPage();
  ASSERT_TRUE(terms && terms->webView());
  ASSERT_TRUE(bridgeReady(*terms->webView()));
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(terms->webView()->nativeWidget()));
  ASSERT_TRUE(pumpUntil([&] { return walk->calls > 0; }, std::chrono::seconds(30)));
  test::pumpPending();
  EXPECT_EQ(walk->calls, 1);
  EXPECT_EQ(walk->error ? walk->error->code() : 0, ztk::ErrorCodeUnknown);
  EXPECT_FALSE(walk->acceptedAllRequired);
  EXPECT_EQ(window_->rootViewController()->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace ztk::detail
