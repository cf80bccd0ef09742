#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/UserAgentService.h"
#include "Common/WindowHelper.h"
#include "LocalBackend/LocalServer.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "Platform/Web/WebKit/WebKitEngine.h"
#include "RealScreens/RealScreensSupport.h"
#include "Store/TempDirectory.h"
#include "View/WebViewHelper.h"
#include "View/WebViewJSI.h"
#include "support/CapturingLogger.h"
#include "support/FakeDevice.h"
#include "support/MainQueuePump.h"

// The real WebKitGTK and GTK back ends on a headless display (see tests.cmake).
namespace ztk::detail {
namespace {

using namespace platform::ui;
using platform::ScriptWorld;
using test::findChild;
using test::pumpPending;
using test::pumpUntil;
using test::screenshotPath;

class RealScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
    host_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(host_), 800, 600);
    gtk_window_set_title(GTK_WINDOW(host_), "Host application");
    gtk_container_add(GTK_CONTAINER(host_), gtk_label_new("The host application's own screen"));
    gtk_widget_show_all(host_);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(host_); }));
    window_ = GtkUIBackend::shared()->windowFor(host_);
  }
  void TearDown() override {
    if (window_) {
      if (auto presented = window_->rootViewController()->presentedViewController()) {
        bool gone = false;
        window_->rootViewController()->dismiss(false, [&] { gone = true; });
        pumpUntil([&] { return gone; });
      }
    }
    if (host_) gtk_widget_destroy(host_);
    pumpPending();
  }

  // Presents a screen over the key window's top screen and waits until it is shown.
  void show(const std::shared_ptr<ViewController>& screen) {
    auto parent = WindowHelper::getPresentedViewController();
    ASSERT_TRUE(parent) << "no key window";
    bool shown = false;
    WindowHelper::presentViewController(screen, parent, nullptr, false, [&] { shown = true; });
    ASSERT_TRUE(pumpUntil([&] { return shown; }));
  }
  // Waits until the window of `screen` shows what changed so far.
  static void waitForPaint(ViewController& screen) {
    ASSERT_TRUE(GtkUIBackend::waitForPaint(GtkUIBackend::shared()->nativeWindowOf(screen), test::kRealScreenWait));
  }

  // An engine of the extension folder `folder`, where the extension does not load.
  void withoutTheExtension(const std::filesystem::path& folder);

  GtkWidget* host_ = nullptr;
  std::shared_ptr<Window> window_;
};

// What the page's UI delegate saw and answered.
class Panels final : public platform::UIDelegate {
 public:
  struct Prompt {
    std::string text;
    bool mainFrame;
    std::string defaultText;
    std::string url;
    ScriptWorld world;
  };
  void runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt, const std::string& defaultText,
                                   const platform::FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion) override {
    prompts.push_back({prompt, frame.isMainFrame, defaultText, frame.url, frame.world});
    if (frame.isMainFrame && prompt == "kvrsvai:getLoading:") {
      completion(std::string(R"({"error":false,"data":false})"));
    } else {
      completion(std::nullopt);
    }
  }
  std::vector<Prompt> prompts;
};

class Navigation final : public platform::NavigationDelegate {
 public:
  void decidePolicyForNavigationAction(platform::WebView&, const platform::NavigationAction& action,
                                       Decision decision) override {
    actions.push_back(action);
    decision(platform::NavigationPolicy::AllowWithoutTryingAppLink);
  }
  void decidePolicyForNavigationResponse(platform::WebView&, const platform::NavigationResponse& response,
                                         Decision decision) override {
    responses.push_back(response);
    decision(platform::NavigationPolicy::Allow);
  }
  void didFinishNavigation(platform::WebView&) override { ++finished; }
  std::vector<platform::NavigationAction> actions;
  std::vector<platform::NavigationResponse> responses;
  int finished = 0;
};

class Recorder final : public platform::ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(platform::WebView&, const platform::ScriptMessage& message) override {
    messages.push_back(message);
  }
  std::vector<platform::ScriptMessage> messages;
};

// The page half of the test bridge, evaluated in the SDK's world after the page loaded.
const char* kBridgeScript = R"(
window.kvrtest = {
  received: [],
  post: function (m) { window.webkit.messageHandlers.kvrtest.postMessage(m); },
  _recvMessageAsync: function (h, e, d) { this.received.push([h, e, d]); },
  _resolve: function (h, v) { this.post({handle: h, name: 'resolve', data: v}); },
  _reject: function (h, v) { this.post({handle: h, name: 'reject', data: v}); }
}; true)";

std::optional<Json> evaluate(platform::WebView& view, const std::string& script, ScriptWorld world) {
  bool done = false;
  std::optional<Json> result;
  view.evaluateJavaScript(script, world, [&](std::optional<Json> value, ErrorPtr) {
    result = std::move(value);
    done = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return done; }, test::kRealScreenWait)) << script;
  return result;
}

TEST_F(RealScreens, ABridgePageRoundTripsMessagesCallsAndPrompts) {
  backend::LocalServer frames(backend::LocalServer::Options{.tls = false});
  frames.route("/frame.html", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200,
                                   {},
                                   R"(<html><body>frame<script>
      try { window.ztkMessageHandlers.kvrpage.postMessage({from: 'frame'}); } catch (e) {}
      try { parent.ztkMessageHandlers.kvrpage.postMessage({from: 'frame via parent'}); } catch (e) {}
      try { window.webkit.messageHandlers.kvrtest.postMessage({name: 'resolve', handle: '0'}); } catch (e) {}
      document.dispatchEvent(new CustomEvent('ztk:post', {detail: JSON.stringify({name: 'kvrpage', body: 'forged'})}));
      prompt('kvrsvai:getLoading:', 'from the frame');
      </script></body></html>)",
                                   "text/html"};
  });
  frames.start();
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  const std::string frameUrl = frames.baseUrl() + "/frame.html";
  // A frame of the page's own site: what it posts is its own, never the top frame's.
  site.route("/same.html", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200,
                                   {},
                                   R"(<html><body>same<script>
      parent.document.dispatchEvent(new CustomEvent('ztk:post',
          {detail: JSON.stringify({name: 'kvrpage', body: {from: 'frame through the top document'}})}));
      var own = Object.getOwnPropertyNames(window).filter(function (n) {
        return n.indexOf('ztk') === 0 && typeof window[n] === 'function';
      });
      if (own.length) window[own[0]]('kvrpage', {from: 'same-origin frame'});
      </script></body></html>)",
                                   "text/html"};
  });
  site.route("/page.html", [frameUrl](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{
        200,
        {{"Set-Cookie", "first=1; Max-Age=600"}, {"Set-Cookie", "second=2; Max-Age=600"}},
        R"(<html><head><title>Bridge page</title></head><body style="background:#1a1a1a;color:white">
        <h1>Sign in</h1><iframe src=")" +
            frameUrl + R"("></iframe><iframe src="/same.html"></iframe><script>
        window.ztkMessageHandlers.kvrpage.postMessage({from: 'page'});
        try { window.webkit.messageHandlers.kvrtest.postMessage({name: 'resolve', handle: '0'}); } catch (e) {}
        window.pagePrompt = prompt('kvrsvai:getItem:"k"', 'given');
        </script></body></html>)",
        "text/html"};
  });
  site.start();

  auto controller = std::make_shared<platform::UserContentController>();
  auto pageMessages = std::make_shared<Recorder>();
  ASSERT_TRUE(
      controller->addScriptMessageHandler(pageMessages, "kvrpage", platform::UserContentController::Exposure::Page));
  auto panels = std::make_shared<Panels>();
  auto navigation = std::make_shared<Navigation>();
  // Handlers are registered before the view is made; the bridge learns its view after.
  auto bridge = std::make_shared<WebViewTelemetryJSI>(std::weak_ptr<platform::WebView>(), "kvrtest", 0);
  ASSERT_TRUE(controller->addScriptMessageHandler(bridge, "kvrtest"));
  auto view = WebViewHelper::createWebView(WebViewHelper::createConfiguration(controller), panels, navigation);
  ASSERT_TRUE(view);
  bridge->setWebView(view);

  // The page on a screen, as the sign-in screen will show it.
  auto screen = std::make_shared<ViewController>();
  auto stack = std::make_shared<View>(View::Arrangement::VerticalStack);
  stack->setBackgroundColor(Color::rgb255(26, 26, 26));
  auto title = std::make_shared<Label>();
  title->setText("Service sign-in");
  title->setAlignment(TextAlignment::Center);
  title->setFont(18);
  title->setLayout({.height = 60});
  auto content = std::make_shared<WebContentView>(view);
  content->setLayout({.expand = true});
  stack->addSubview(title);
  stack->addSubview(content);
  screen->view()->addSubview(stack);
  show(screen);

  platform::WebRequest request;
  request.url = site.baseUrl() + "/page.html";
  request.headers = {{"X-Decorated", "yes"}};
  request.properties = {{"IsAlreadyCopied", "True"}};
  view->load(request);
  ASSERT_TRUE(pumpUntil([&] { return navigation->finished > 0; }, test::kRealScreenWait));
  ASSERT_TRUE(evaluate(*view, kBridgeScript, ScriptWorld::Sdk));

  // The load the SDK started is known as the top frame's, with its properties and headers.
  ASSERT_FALSE(navigation->actions.empty());
  EXPECT_EQ(navigation->actions.front().request.properties.at("IsAlreadyCopied"), "True");
  EXPECT_TRUE(navigation->actions.front().targetFrame->isMainFrame);
  EXPECT_EQ(site.requests().front().header("X-Decorated"), "yes");
  bool sawFrame = false;
  for (const auto& action : navigation->actions) {
    if (action.request.url == frameUrl) sawFrame = !action.targetFrame->isMainFrame;
  }
  EXPECT_TRUE(sawFrame);
  int setCookies = 0;
  for (const auto& response : navigation->responses) {
    if (!response.isForMainFrame) continue;
    for (const auto& [name, value] : response.headerFields)
      setCookies += platform::equalsIgnoringCase(name, "Set-Cookie");
  }
  std::printf("main-frame response Set-Cookie fields seen by the navigation delegate: %d\n", setCookies);

  // The top frame's page reached the page-exposed handler as the top frame, the same-origin
  // frame only as itself (its events on the top document post nothing); the cross-origin
  // frame reached nothing, and nobody forged a settlement.
  ASSERT_TRUE(pumpUntil([&] { return pageMessages->messages.size() >= 2; }));
  const platform::ScriptMessage* fromPage = nullptr;
  const platform::ScriptMessage* fromFrame = nullptr;
  for (const auto& message : pageMessages->messages) {
    if (message.body == Json{{"from", "page"}}) fromPage = &message;
    if (message.body == Json{{"from", "same-origin frame"}}) fromFrame = &message;
  }
  ASSERT_TRUE(fromPage && fromFrame);
  EXPECT_EQ(fromPage->world, ScriptWorld::Page);
  EXPECT_TRUE(fromPage->frame.isMainFrame);
  EXPECT_EQ(fromPage->frame.url, request.url);
  EXPECT_FALSE(fromFrame->frame.isMainFrame);
  EXPECT_EQ(fromFrame->frame.url, site.baseUrl() + "/same.html");
  // Both frames' scripts have run by now: whatever else they posted would have arrived first.
  EXPECT_EQ(pageMessages->messages.size(), 2u);
  EXPECT_EQ(bridge->pendingCalls(), 0u);

  // Prompts: the top frame's page prompt is the top frame's, with its own default text and
  // its document's URL; the cross-origin frame's is not, and gets no answer; the SDK world's
  // one is the top frame's, of that world.
  ASSERT_TRUE(pumpUntil([&] { return panels->prompts.size() == 2; }, test::kRealScreenWait));
  for (const auto& prompt : panels->prompts) {
    const bool fromPage = prompt.text == "kvrsvai:getItem:\"k\"";
    EXPECT_EQ(prompt.mainFrame, fromPage) << prompt.text;
    EXPECT_EQ(prompt.defaultText, fromPage ? "given" : "from the frame");
    EXPECT_EQ(prompt.url, fromPage ? request.url : "");
    EXPECT_EQ(prompt.world, ScriptWorld::Page);
  }
  EXPECT_EQ(evaluate(*view, "window.pagePrompt", ScriptWorld::Page), Json(nullptr));
  EXPECT_EQ(evaluate(*view, "window.ztkPrompt('kvrsvai:getLoading:')", ScriptWorld::Sdk),
            Json(R"({"error":false,"data":false})"));
  EXPECT_TRUE(panels->prompts.back().mainFrame);
  EXPECT_EQ(panels->prompts.back().world, ScriptWorld::Sdk);
  EXPECT_EQ(panels->prompts.back().url, request.url);
  EXPECT_EQ(panels->prompts.back().defaultText, "");

  // Native calls: resolve, reject and callback.
  struct Call {
    std::string script;
    std::optional<Json> value;
    std::optional<std::string> error;
  };
  const std::vector<Call> calls = {
      {"Promise.resolve(41 + 1)", Json(42), std::nullopt},
      {"Promise.reject('nope')", std::nullopt, "nope"},
      {"new Promise(function () { window.kvrtest.post({handle: '2', name: 'callback', data: {data: 5}}); })", Json(5),
       std::nullopt},
  };
  for (const auto& call : calls) {
    bool done = false;
    std::optional<Json> value;
    ErrorPtr error;
    bridge->invokeScript([script = call.script] { return script; },
                         [](const std::optional<Json>& v) { return std::any(v); },
                         [&](std::any result, ErrorPtr e) {
                           if (auto* v = std::any_cast<std::optional<Json>>(&result)) value = *v;
                           error = e;
                           done = true;
                         });
    ASSERT_TRUE(pumpUntil([&] { return done; }, test::kRealScreenWait)) << call.script;
    if (call.error) {
      ASSERT_TRUE(error) << call.script;
      EXPECT_EQ(error->localizedDescription(), *call.error);
    } else {
      EXPECT_FALSE(error) << call.script;
      EXPECT_EQ(value, call.value) << call.script;
    }
  }

  // A page request with a handle gets its reply.
  evaluate(*view, "window.kvrtest.post({handle: 'h1', name: 'clear'}); true", ScriptWorld::Sdk);
  ASSERT_TRUE(pumpUntil([&] {
    auto received = evaluate(*view, "JSON.stringify(window.kvrtest.received)", ScriptWorld::Sdk);
    return received && received->get<std::string>().find("h1") != std::string::npos;
  }));
  EXPECT_EQ(evaluate(*view, "JSON.stringify(window.kvrtest.received)", ScriptWorld::Sdk),
            Json(R"([["h1",true,"Unknown action 'clear'"]])"));

  // The response's cookies are in this view's store and nowhere else.
  std::vector<platform::HttpCookiePtr> cookies;
  bool got = false;
  view->websiteDataStore().getAllCookies([&](std::vector<platform::HttpCookiePtr> all) {
    cookies = std::move(all);
    got = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return got; }));
  EXPECT_EQ(cookies.size(), 2u);
  auto other = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, {});
  got = false;
  other->websiteDataStore().getAllCookies([&](std::vector<platform::HttpCookiePtr> all) {
    cookies = std::move(all);
    got = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return got; }));
  EXPECT_TRUE(cookies.empty());

  ASSERT_TRUE(GtkUIBackend::waitForContent(view->nativeWidget(), test::kRealScreenWait)) << "the page is drawn";
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*screen, screenshotPath("web-bridge-page.png")));
}

// An engine whose web processes run without the SDK's extension, because its folder is not
// there or holds no module (a broken install): pages cannot post to the page-world handlers,
// their prompts are not known as the top frame's, scripts for a document take the road
// without the extension, and the engine says all this when it starts.
TEST_F(RealScreens, WithoutTheWebProcessExtensionThePageWorldReachesNoHandler) {
  test::TempDirectory emptyFolder;
  for (const auto& folder : {std::filesystem::path("/nonexistent/ztk-web-extensions"), emptyFolder.path()}) {
    SCOPED_TRACE(folder.string());
    withoutTheExtension(folder);
  }
}

void RealScreens::withoutTheExtension(const std::filesystem::path& folder) {
  test::CapturingLogger::Scope logger;
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/page.html", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200,
                                   {},
                                   R"(<html><body><script>
      window.handlers = typeof window.ztkMessageHandlers;
      window.answer = prompt('kvrsvai:getLoading:');
      </script></body></html>)",
                                   "text/html"};
  });
  site.start();
  platform::WebKitEngine engine(folder);
  auto controller = std::make_shared<platform::UserContentController>();
  auto pageMessages = std::make_shared<Recorder>();
  ASSERT_TRUE(
      controller->addScriptMessageHandler(pageMessages, "kvrpage", platform::UserContentController::Exposure::Page));
  platform::WebViewConfiguration configuration;
  configuration.userContentController = controller;
  auto view = engine.makeWebView(configuration);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->evaluatesInDocuments());
  auto panels = std::make_shared<Panels>();
  auto navigation = std::make_shared<Navigation>();
  view->setUIDelegate(panels);
  view->setNavigationDelegate(navigation);
  view->load({.url = site.baseUrl() + "/page.html"});
  ASSERT_TRUE(pumpUntil([&] { return navigation->finished > 0; }, test::kRealScreenWait));
  EXPECT_EQ(evaluate(*view, "window.handlers", ScriptWorld::Page), Json("undefined"));
  ASSERT_EQ(panels->prompts.size(), 1u);
  EXPECT_FALSE(panels->prompts[0].mainFrame) << "the page world's prompt is not known as the top frame's";
  EXPECT_EQ(evaluate(*view, "window.answer", ScriptWorld::Page), Json(nullptr));
  platform::log::flush();
  EXPECT_TRUE(logger->contains("The SDK's web-process extension is missing"));
  EXPECT_TRUE(logger->contains("pages cannot post to page-world handlers"));
  EXPECT_TRUE(logger->contains("the page world's prompt form is refused"));
}

// An extension whose module is there but does not load: the view sends its scripts for a
// document, and its page answers each Unhandled, exactly once, two sent in one turn
// included; nothing ran. From then on that view no longer evaluates in documents, and the
// engine says so once. Another view of that engine keeps its own state until its own page
// answers, and a view of an engine whose extension loads runs its scripts as before.
TEST_F(RealScreens, APageWhoseExtensionDidNotLoadAnswersItsScriptsUnhandled) {
  using Outcome = platform::DocumentEvaluation::Outcome;
  test::CapturingLogger::Scope logger;
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/page.html", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200, {}, "<html><body>page</body></html>", "text/html"};
  });
  site.start();
  test::TempDirectory copy;
  const auto folder = test::brokenExtensionFolder(copy.path(), test::ExtensionModule::Damaged);
  ASSERT_FALSE(folder.empty());
  platform::WebKitEngine engine(folder);
  auto navigation = std::make_shared<Navigation>();
  auto loaded = [&](platform::WebView& view) {
    const int before = navigation->finished;
    view.setNavigationDelegate(navigation);
    view.load({.url = site.baseUrl() + "/page.html"});
    return pumpUntil([&] { return navigation->finished > before; }, test::kRealScreenWait);
  };
  auto view = engine.makeWebView(platform::WebViewConfiguration{});
  auto second = engine.makeWebView(platform::WebViewConfiguration{});
  auto working = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, {});
  ASSERT_TRUE(view && second && working);
  ASSERT_TRUE(loaded(*view));
  ASSERT_TRUE(loaded(*working));
  EXPECT_TRUE(view->evaluatesInDocuments()) << "the module is there";

  using Answers = std::vector<platform::DocumentEvaluation>;
  auto send = [&](platform::WebView& to, const std::string& script) {
    auto answers = std::make_shared<Answers>();
    to.evaluateJavaScriptInDocument(site.baseUrl(), script,
                                    [answers](platform::DocumentEvaluation result) { answers->push_back(result); });
    return answers;
  };
  auto first = send(*view, "window.ran = 1;");
  auto next = send(*view, "window.ran = 2;");
  ASSERT_TRUE(pumpUntil([&] { return !first->empty() && !next->empty(); }, test::kRealScreenWait));
  auto ran = send(*working, "window.ran = 3;");
  ASSERT_TRUE(pumpUntil([&] { return !ran->empty(); }, test::kRealScreenWait));
  // Any second answer would have come by the end of another round trip to each page.
  EXPECT_EQ(evaluate(*view, "typeof window.ran", ScriptWorld::Page), Json("undefined")) << "nothing ran";
  EXPECT_EQ(evaluate(*working, "window.ran", ScriptWorld::Page), Json(3));
  EXPECT_EQ(*first, (Answers{{Outcome::Unhandled, {}}}));
  EXPECT_EQ(*next, (Answers{{Outcome::Unhandled, {}}}));
  EXPECT_EQ(*ran, (Answers{{Outcome::Ran, {}}}));
  EXPECT_FALSE(view->evaluatesInDocuments());
  EXPECT_TRUE(second->evaluatesInDocuments()) << "another view of the engine keeps its own";
  EXPECT_TRUE(working->evaluatesInDocuments()) << "a view of another engine too";
  platform::log::flush();
  int told = 0;
  for (const auto& line : logger->lines()) told += line.find("did not take a script for its page") != std::string::npos;
  EXPECT_EQ(told, 1);
}

// Holds the page's alerts until the test answers them: the page's script waits meanwhile.
class HeldAlerts final : public platform::UIDelegate {
 public:
  void runJavaScriptAlertPanel(platform::WebView&, const std::string&, const platform::FrameInfo&,
                               std::function<void()> completion) override {
    held.push_back(std::move(completion));
  }
  std::vector<std::function<void()>> held;
};

// A script for one document runs there as a program of its own, and not in a document of
// another origin; it is answered exactly once on every road: it ran, it threw (the page's
// text cut short), it found another origin, the page went to another site as it was sent,
// and its page's process or its view went while the script waited for the page's alert.
TEST_F(RealScreens, AScriptForADocumentIsAnsweredOnceOnEveryRoad) {
  using Outcome = platform::DocumentEvaluation::Outcome;
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/page.html", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{200, {}, "<html><body>page</body></html>", "text/html"};
  });
  site.start();
  const std::string origin = site.baseUrl();
  const std::string otherOrigin = "http://localhost:" + std::to_string(site.port());
  auto alerts = std::make_shared<HeldAlerts>();
  auto navigation = std::make_shared<Navigation>();
  auto view = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), alerts, navigation);
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->evaluatesInDocuments());
  auto loaded = [&](const std::string& url) {
    const int before = navigation->finished;
    view->load({.url = url});
    return pumpUntil([&] { return navigation->finished > before; }, test::kRealScreenWait);
  };
  using Answers = std::vector<platform::DocumentEvaluation>;
  auto send = [&](const std::string& toOrigin, const std::string& script) {
    auto answers = std::make_shared<Answers>();
    view->evaluateJavaScriptInDocument(toOrigin, script,
                                       [answers](platform::DocumentEvaluation result) { answers->push_back(result); });
    return answers;
  };
  auto answered = [&](const std::shared_ptr<Answers>& answers) {
    return pumpUntil([&] { return !answers->empty(); }, test::kRealScreenWait);
  };
  ASSERT_TRUE(loaded(origin + "/page.html"));

  auto ran = send(origin, "let one = 1; window.ranHere = true;");
  ASSERT_TRUE(answered(ran));
  EXPECT_EQ(*ran, (Answers{{Outcome::Ran, {}}}));
  EXPECT_EQ(evaluate(*view, "one", ScriptWorld::Page), Json(1)) << "its binding is the page's";
  auto threw = send(origin, "throw new Error('x'.repeat(200000));");
  ASSERT_TRUE(answered(threw));
  ASSERT_EQ(threw->size(), 1u);
  EXPECT_EQ(threw->front().outcome, Outcome::Threw);
  EXPECT_EQ(threw->front().exception,
            "Error: " + std::string(platform::DocumentEvaluation::kMaxExceptionBytes - 7, 'x'));
  auto elsewhere = send(otherOrigin, "window.ranThere = true;");
  ASSERT_TRUE(answered(elsewhere));
  EXPECT_EQ(*elsewhere, (Answers{{Outcome::NotRun, {}}}));
  EXPECT_EQ(evaluate(*view, "typeof window.ranThere", ScriptWorld::Page), Json("undefined"));

  // Sent while the view leaves for another site.
  view->load({.url = otherOrigin + "/page.html"});
  auto leaving = send(origin, "window.ranBeforeLeaving = true;");
  ASSERT_TRUE(answered(leaving));
  ASSERT_TRUE(pumpUntil([&] { return navigation->finished == 2; }, test::kRealScreenWait));

  // The page's process ends while the script waits.
  ASSERT_TRUE(loaded(origin + "/page.html"));
  auto crashed = send(origin, "alert('wait'); window.after = true;");
  ASSERT_TRUE(pumpUntil([&] { return alerts->held.size() == 1; }, test::kRealScreenWait));
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->nativeWidget()));
  ASSERT_TRUE(answered(crashed));
  EXPECT_EQ(*crashed, (Answers{{Outcome::NotRun, {}}}));
  alerts->held.front()();

  // The view goes while the script waits.
  ASSERT_TRUE(loaded(origin + "/page.html"));
  auto closed = send(origin, "alert('wait'); window.after = true;");
  ASSERT_TRUE(pumpUntil([&] { return alerts->held.size() == 2; }, test::kRealScreenWait));
  view.reset();
  ASSERT_TRUE(answered(closed));
  EXPECT_EQ(*closed, (Answers{{Outcome::NotRun, {}}}));
  alerts->held.back()();

  // Every answer came once: a later view's round trip is over after any late one.
  auto later = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, navigation);
  const int before = navigation->finished;
  later->load({.url = origin + "/page.html"});
  ASSERT_TRUE(pumpUntil([&] { return navigation->finished > before; }, test::kRealScreenWait));
  EXPECT_EQ(evaluate(*later, "document.body.textContent", ScriptWorld::Page), Json("page"));
  for (const auto& answers : {ran, threw, elsewhere, leaving, crashed, closed}) EXPECT_EQ(answers->size(), 1u);
}

// Decides navigations as a test tells it, and answers the page's alert and confirm.
class Gatekeeper final : public platform::NavigationDelegate, public platform::UIDelegate {
 public:
  enum class Rule { Allow, Cancel, Drop };
  void decidePolicyForNavigationAction(platform::WebView&, const platform::NavigationAction& action,
                                       Decision decision) override {
    seen.push_back(action.request.url);
    if (rule == Rule::Allow) decision(platform::NavigationPolicy::Allow);
    if (rule == Rule::Cancel) decision(platform::NavigationPolicy::Cancel);
    // Drop: the decision handler goes away uncalled.
  }
  void didFinishNavigation(platform::WebView&) override { ++finished; }
  void runJavaScriptAlertPanel(platform::WebView&, const std::string& message, const platform::FrameInfo&,
                               std::function<void()> completion) override {
    panels.push_back("alert:" + message);
    completion();
  }
  void runJavaScriptConfirmPanel(platform::WebView&, const std::string& message, const platform::FrameInfo&,
                                 std::function<void(bool)> completion) override {
    panels.push_back("confirm:" + message);
    completion(false);
  }
  Rule rule = Rule::Allow;
  std::vector<std::string> seen;
  std::vector<std::string> panels;
  int finished = 0;
};

TEST_F(RealScreens, NavigationDecisionsAndPanelsReachTheDelegates) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  for (const char* path : {"/start.html", "/next.html"}) {
    site.route(path, [path](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{200, {}, std::string("<html><body>") + path + "</body></html>", "text/html"};
    });
  }
  site.start();
  auto gate = std::make_shared<Gatekeeper>();
  auto view = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), gate, gate);
  ASSERT_TRUE(view);
  view->load({.url = site.baseUrl() + "/start.html"});
  ASSERT_TRUE(pumpUntil([&] { return gate->finished == 1; }, test::kRealScreenWait));

  // The page's panels: the alert waits for its answer, the confirm gets false.
  EXPECT_EQ(evaluate(*view, "alert('hello'); confirm('sure?')", ScriptWorld::Page), Json(false));
  EXPECT_EQ(gate->panels, (std::vector<std::string>{"alert:hello", "confirm:sure?"}));

  // A cancelled navigation and one whose decision was dropped leave the page where it is.
  const std::string next = site.baseUrl() + "/next.html";
  for (auto rule : {Gatekeeper::Rule::Cancel, Gatekeeper::Rule::Drop}) {
    gate->rule = rule;
    const auto asked = gate->seen.size();
    evaluate(*view, "location.href = '/next.html'; true", ScriptWorld::Page);
    ASSERT_TRUE(pumpUntil([&] { return gate->seen.size() > asked; }));
    EXPECT_EQ(gate->seen.back(), next);
    EXPECT_EQ(view->url(), site.baseUrl() + "/start.html");
  }
  gate->rule = Gatekeeper::Rule::Allow;
  evaluate(*view, "location.href = '/next.html'; true", ScriptWorld::Page);
  ASSERT_TRUE(pumpUntil([&] { return gate->finished == 2; }, test::kRealScreenWait));
  EXPECT_EQ(view->url(), next);
  EXPECT_EQ(view->title(), "");
  // The allowed navigation came after the other two: had either gone ahead, the site would
  // have been asked for the page before it.
  std::size_t asked = 0;
  for (const auto& request : site.requests()) asked += request.path == "/next.html";
  EXPECT_EQ(asked, 1u) << "only the allowed navigation reached the site";
}

// Which navigations the port reports as the top frame's: only what the engine marks as the
// top-level document's (the view's own load, the top frame's redirect), never a subframe's
// redirect, reload or history move, which the engine reports without any frame.
TEST_F(RealScreens, OnlyTheTopFramesOwnNavigationsAreReportedAsTheTopFrames) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  site.start();
  other.start();
  const std::string top = site.baseUrl() + "/top.html", inner = site.baseUrl() + "/inner.html";
  auto page = [](const std::string& body) {
    return [body](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{200, {}, "<html><body>" + body + "</body></html>", "text/html"};
    };
  };
  site.route("/top.html", page(R"(<iframe id="same" src="/frame.html"></iframe><iframe src=")" + other.baseUrl() +
                               R"(/jump"></iframe>)"));
  for (const char* path : {"/frame.html", "/frame2.html", "/inner.html", "/landed.html"}) site.route(path, page(path));
  site.route("/redirect", [](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{302, {{"Location", "/landed.html"}}, "", "text/plain"};
  });
  // A cross-origin frame that answers with a redirect back to the page's own site.
  other.route("/jump", [inner](const backend::RecordedRequest&) {
    return backend::ScriptedAnswer{302, {{"Location", inner}}, "", "text/plain"};
  });
  auto navigation = std::make_shared<Navigation>();
  auto view = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, navigation);
  ASSERT_TRUE(view);
  auto served = [&](const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : site.requests()) n += request.path == path;
    return n;
  };
  auto actionFor = [&](const std::string& url, platform::NavigationType type) -> const platform::NavigationAction* {
    for (const auto& action : navigation->actions) {
      if (action.request.url == url && action.type == type) return &action;
    }
    return nullptr;
  };

  view->load({.url = top});
  ASSERT_TRUE(
      pumpUntil([&] { return navigation->finished > 0 && served("/inner.html") == 1 && served("/frame.html") == 1; },
                std::chrono::seconds(20)));
  const std::string frame = "document.getElementById('same').contentWindow";
  // A reloaded frame has a new window, without the mark set on the old one.
  auto frameLoaded = [&] {
    return evaluate(*view, frame + ".mark === undefined && " + frame + ".document.readyState === 'complete'",
                    ScriptWorld::Page) == Json(true);
  };
  evaluate(*view, frame + ".mark = 1; " + frame + ".location.reload(); true", ScriptWorld::Page);
  ASSERT_TRUE(pumpUntil([&] { return served("/frame.html") == 2 && frameLoaded(); }, std::chrono::seconds(20)));
  evaluate(*view, frame + ".location.href = '/frame2.html'; true", ScriptWorld::Page);
  ASSERT_TRUE(pumpUntil(
      [&] {
        // The old document stays complete until the new one replaces it: wait for the new one.
        return served("/frame2.html") == 1 && evaluate(*view,
                                                       frame + ".location.pathname === '/frame2.html' && " + frame +
                                                           ".document.readyState === 'complete'",
                                                       ScriptWorld::Page) == Json(true);
      },
      std::chrono::seconds(20)));
  evaluate(*view, frame + ".history.back(); true", ScriptWorld::Page);
  ASSERT_TRUE(
      pumpUntil([&] { return actionFor(site.baseUrl() + "/frame.html", platform::NavigationType::BackForward); },
                std::chrono::seconds(20)));
  evaluate(*view, "location.href = '/redirect'; true", ScriptWorld::Page);
  ASSERT_TRUE(pumpUntil([&] { return navigation->finished > 1 && view->url() == site.baseUrl() + "/landed.html"; },
                        std::chrono::seconds(20)));

  struct Case {
    const char* what;
    std::string url;
    platform::NavigationType type;
    bool redirect;
    bool topFrame;
  };
  const Case cases[] = {
      {"the view's own load", top, platform::NavigationType::Other, false, true},
      {"a cross-origin frame's redirect", inner, platform::NavigationType::Other, true, false},
      {"a frame's reload", site.baseUrl() + "/frame.html", platform::NavigationType::Reload, false, false},
      {"a frame's history move", site.baseUrl() + "/frame.html", platform::NavigationType::BackForward, false, false},
      {"the top frame's redirect", site.baseUrl() + "/landed.html", platform::NavigationType::Other, true, true},
  };
  for (const auto& c : cases) {
    const auto* action = actionFor(c.url, c.type);
    ASSERT_NE(action, nullptr) << c.what;
    EXPECT_EQ(action->isRedirect, c.redirect) << c.what;
    ASSERT_TRUE(action->targetFrame) << c.what;
    EXPECT_EQ(action->targetFrame->isMainFrame, c.topFrame) << c.what;
    EXPECT_EQ(action->mainDocumentUrl == action->request.url, c.topFrame) << c.what;
  }
}

// A profile-list-like screen with every kind of view the screens use.
class ListScreen final : public ViewController {
 public:
  void viewDidLoad() override {
    view()->setBackgroundColor(Color::rgb255(0, 0, 0));
    auto stack = std::make_shared<View>(View::Arrangement::VerticalStack);
    auto header = std::make_shared<View>();
    header->setLayout({.height = 60});
    auto back = std::make_shared<Button>();
    back->setSymbol("chevron.backward");
    back->setIdentifier("back");
    back->setLayout({.width = 48, .height = 60, .horizontal = Layout::Align::Start});
    back->setAction([this] { ++backTaps; });
    auto title = std::make_shared<Label>();
    title->setText("Who is watching?");
    title->setFont(18);
    title->setAlignment(TextAlignment::Center);
    title->setLayout({.horizontal = Layout::Align::Center, .vertical = Layout::Align::Center});
    header->addSubview(title);
    header->addSubview(back);
    list = std::make_shared<ListView>();
    list->setRowHeight(60);
    list->setBackgroundColor(Color::rgb255(30, 30, 30));
    list->setCheckmarkColor(Color::rgb255(14, 254, 229));
    list->setLayout({.expand = true});
    std::vector<std::shared_ptr<View>> rows;
    for (const char* name : {"Alex", "Sam", "Kids"}) {
      auto row = std::make_shared<View>(View::Arrangement::HorizontalStack);
      auto image = std::make_shared<ImageView>();
      image->setImage(BundleResources::profileIcon());
      image->setLayout({.width = 48, .height = 48, .vertical = Layout::Align::Center, .margins = {0, 10, 0, 12}});
      auto label = std::make_shared<Label>();
      label->setText(name);
      label->setLayout({.expand = true, .vertical = Layout::Align::Center});
      row->addSubview(image);
      row->addSubview(label);
      rows.push_back(row);
    }
    list->setRows(rows);
    list->setAccessory(0, ListView::Accessory::Checkmark);
    list->didSelect = [this](std::size_t row) { selected.push_back(row); };
    auto progress = std::make_shared<ProgressBar>();
    progress->setProgress(0.6);
    progress->setTintColor(BundleResources::getSDKMainColor());
    progress->setLayout({.height = 4});
    auto continueButton = std::make_shared<Button>();
    continueButton->setTitle("Continue");
    continueButton->setFont(16, true);
    continueButton->setBackgroundColor(BundleResources::getSDKMainColor());
    continueButton->setTitleColor(Color::rgb255(32, 32, 32));
    continueButton->setCornerRadius(24);
    continueButton->setLayout(
        {.width = 250, .height = 48, .horizontal = Layout::Align::Center, .margins = {12, 0, 12, 0}});
    auto disclaimer = std::make_shared<Label>();
    disclaimer->setText("By continuing you accept the Privacy Policy.");
    disclaimer->setLink(Label::Link{"Privacy Policy", "https://example.com/privacy"});
    disclaimer->setTextColor(Color::rgb255(147, 147, 147));
    disclaimer->setFont(11);
    disclaimer->setAlignment(TextAlignment::Center);
    disclaimer->setNumberOfLines(0);
    disclaimer->setLayout({.margins = {15, 15, 15, 15}});
    stack->addSubview(header);
    stack->addSubview(progress);
    stack->addSubview(list);
    stack->addSubview(continueButton);
    stack->addSubview(disclaimer);
    view()->addSubview(stack);
    spinner = std::make_shared<ActivityIndicator>();
    spinner->setColor(BundleResources::getSDKMainColor());
    spinner->setLayout({.horizontal = Layout::Align::Center, .vertical = Layout::Align::Center});
    spinner->startAnimating();
    view()->addSubview(spinner);
  }
  std::shared_ptr<ListView> list;
  std::shared_ptr<ActivityIndicator> spinner;
  std::vector<std::size_t> selected;
  int backTaps = 0;
};

TEST_F(RealScreens, AGtkScreenIsPresentedTappedAlertedAndDismissedBehindASnapshot) {
  EXPECT_EQ(WindowHelper::getKeyWindow(), window_);
  auto screen = std::make_shared<ListScreen>();
  show(screen);
  EXPECT_EQ(WindowHelper::getPresentedViewController(), screen);
  waitForPaint(*screen);
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*screen, screenshotPath("gtk-list-screen.png")));

  // Taps through GTK reach the model: the back button and a row.
  auto* back = static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*screen->view()->find("back")));
  ASSERT_NE(back, nullptr);
  gtk_button_clicked(GTK_BUTTON(back));
  ASSERT_TRUE(pumpUntil([&] { return screen->backTaps == 1; }));
  auto* listBox = findChild(static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*screen->list)), GTK_TYPE_LIST_BOX);
  ASSERT_NE(listBox, nullptr);
  g_signal_emit_by_name(listBox, "row-activated", gtk_list_box_get_row_at_index(GTK_LIST_BOX(listBox), 2));
  ASSERT_TRUE(pumpUntil([&] { return !screen->selected.empty(); }));
  EXPECT_EQ(screen->selected, std::vector<std::size_t>{2});

  // An alert with a PIN field: typed text and the chosen button come back.
  auto alert = std::make_shared<AlertController>("Alex", "Enter the profile's PIN");
  alert->addTextField({.placeholder = "PIN", .secure = true, .numeric = true, .clearButton = true});
  std::string typed;
  alert->addAction(
      {"OK", AlertController::ActionStyle::Default, [&](AlertController& a) { typed = a.textFields()[0].text; }});
  alert->addAction({"Cancel", AlertController::ActionStyle::Cancel, nullptr});
  show(alert);
  auto* dialog = static_cast<GtkWidget*>(GtkUIBackend::shared()->nativeWindowOf(*alert));
  ASSERT_NE(dialog, nullptr);
  gtk_entry_set_text(GTK_ENTRY(findChild(dialog, GTK_TYPE_ENTRY)), "2468");
  waitForPaint(*alert);
  EXPECT_TRUE(GtkUIBackend::shared()->saveScreenshot(*alert, screenshotPath("gtk-pin-alert.png")));
  gtk_button_clicked(GTK_BUTTON(findChild(dialog, GTK_TYPE_BUTTON, "OK")));
  ASSERT_TRUE(pumpUntil([&] { return !typed.empty(); }));
  EXPECT_EQ(typed, "2468");
  EXPECT_EQ(screen->presentedViewController(), nullptr);

  // Dismissed behind a snapshot that stays until removed.
  WindowHelper::RemoveSnapshot remove;
  bool dismissed = false;
  WindowHelper::snapshotAndDismissViewController(screen, false, [&](WindowHelper::RemoveSnapshot r) {
    remove = std::move(r);
    dismissed = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return dismissed; }));
  ASSERT_TRUE(remove);
  EXPECT_EQ(window_->overlayView()->subviews().size(), 1u);
  EXPECT_EQ(GtkUIBackend::shared()->nativeWindowOf(*screen), nullptr);
  remove();
  EXPECT_TRUE(window_->overlayView()->subviews().empty());
}

// A web view that hides its engine's default, so the user agent must come from the page.
class ScriptOnlyWebView final : public platform::WebView {
 public:
  explicit ScriptOnlyWebView(std::shared_ptr<platform::WebView> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> userAgent() const override { return std::nullopt; }
  void setCustomUserAgent(std::optional<std::string> agent) override { inner_->setCustomUserAgent(std::move(agent)); }
  std::optional<std::string> customUserAgent() const override { return inner_->customUserAgent(); }
  using platform::WebView::evaluateJavaScript;
  void evaluateJavaScript(const std::string& script, ScriptWorld world, EvaluationCompletion completion) override {
    inner_->evaluateJavaScript(script, world, std::move(completion));
  }
  void load(const platform::WebRequest& request) override { inner_->load(request); }
  void setMainFrameDecoration(platform::MainFrameDecoration decoration) override {
    inner_->setMainFrameDecoration(std::move(decoration));
  }
  void stopLoading() override { inner_->stopLoading(); }
  std::string url() const override { return inner_->url(); }
  std::string title() const override { return inner_->title(); }
  bool isLoading() const override { return inner_->isLoading(); }
  double estimatedProgress() const override { return inner_->estimatedProgress(); }
  void setNavigationDelegate(std::weak_ptr<platform::NavigationDelegate> d) override {
    inner_->setNavigationDelegate(d);
  }
  void setUIDelegate(std::weak_ptr<platform::UIDelegate> d) override { inner_->setUIDelegate(d); }
  void setObserver(std::function<void()> onChange) override { inner_->setObserver(std::move(onChange)); }
  platform::WebsiteDataStore& websiteDataStore() override { return inner_->websiteDataStore(); }
  void setAllowsBackForwardNavigationGestures(bool allows) override {
    inner_->setAllowsBackForwardNavigationGestures(allows);
  }
  void setOpaque(bool opaque) override { inner_->setOpaque(opaque); }
  void setBackgroundColor(platform::WebColor color) override { inner_->setBackgroundColor(color); }

 private:
  std::shared_ptr<platform::WebView> inner_;
};

TEST_F(RealScreens, TheUserAgentComesFromARealWebView) {
  test::FakeDevice device;
  const Json host = {{"CFBundleName", "Host"}, {"CFBundleShortVersionString", "1.0"}};
  const std::string engines =
      UserAgentService(device, host, [] { return platform::WebEngine::shared()->makeWebView({}); }).userAgent();
  EXPECT_NE(engines.find("AppleWebKit"), std::string::npos) << engines;

  // Through the page's navigator.userAgent: the answer comes through the GLib loop, which the
  // wait turns (otherwise the wait would end with the composed text). The wait's limit runs on
  // the main queue's clock, held still here: a loaded machine may take longer than the limit
  // to start the view's web process.
  platform::MainQueue::shared().setClock(std::make_shared<platform::ManualClock>());
  const std::string scripted =
      UserAgentService(device, host, [] {
        return std::make_shared<ScriptOnlyWebView>(platform::WebEngine::shared()->makeWebView({}));
      }).userAgent();
  platform::MainQueue::shared().setClock(nullptr);
  EXPECT_EQ(scripted, engines);
}

}  // namespace
}  // namespace ztk::detail
