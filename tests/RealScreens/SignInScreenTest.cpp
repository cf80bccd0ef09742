#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "Common/BundleResources.h"
#include "LocalBackend/SignInPage.h"
#include "LocalBackend/SocketServer.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/WebViewInputElementsData.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Log/Log.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "Platform/Web/WebKit/WebKitEngine.h"
#include "RealScreens/RealScreensSupport.h"
#include "Store/TempDirectory.h"
#include "View/LocalSettingsControl.h"
#include "View/WebViewController.h"
#include "View/WebViewHelper.h"
#include "support/BackendFixture.h"

// The sign-in screen in a real WebKitGTK view on the headless display, against a sign-in
// site of its own and the local back-end for the configuration and the validation.
namespace ztk::detail {
namespace {

using test::pumpUntil;
using test::screenshotPath;

class RealSignIn : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
    openHost();
  }
  // The host application's own window, over which the screens are presented.
  void openHost() {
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
      test::kRealScreenWait))
      << "the form was not filled and collected";
  EXPECT_EQ(screen->fields().at("csrf"), "c-1");
  ASSERT_TRUE(platform::ui::GtkUIBackend::waitForContent(screen->webView()->nativeWidget(), test::kRealScreenWait))
      << "the page is drawn";
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);
  EXPECT_TRUE(platform::ui::GtkUIBackend::shared()->saveScreenshot(
      *screen, std::string(ZTK_SCREENSHOT_DIR) + "/sign-in-filled.png"));

  // The user submits; the done page and its cookie decide, the back-end validates.
  bool clicked = false;
  screen->webView()->evaluateJavaScript("document.getElementById('go').click(); true",
                                        [&](std::optional<Json>, ErrorPtr) { clicked = true; });
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }, test::kRealScreenWait)) << "the sign-in did not end";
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
  bool posted = false, decorated = false, doneDecorated = false;
  for (const auto& request : site.server().requests()) {
    if (request.method == "POST") {
      posted = posted || request.body.find("user=anna%40example.test") != std::string::npos;
      EXPECT_FALSE(request.hasHeader("X-Flix-Client")) << "the form's submission goes without the configured headers";
      EXPECT_EQ(request.header("User-Agent"), "FlixAgent/1.0");
    }
    const bool withHeaders =
        request.header("X-Flix-Client") == "sdk" && request.header("User-Agent") == "FlixAgent/1.0";
    decorated = decorated || (request.method == "GET" && request.path == "/signin" && withHeaders);
    doneDecorated = doneDecorated || (request.method == "GET" && request.path == "/done" && withHeaders);
  }
  EXPECT_TRUE(posted) << "the form was submitted with the filled values";
  EXPECT_TRUE(decorated) << "the sign-in site's own page got the configured headers";
  EXPECT_TRUE(doneDecorated) << "the redirect after the submission too";
  EXPECT_EQ(backend.requests("POST", "/api/v10/settings/flix/credentials/webview/validate").size(), 1u);
  platform::log::flush();
  EXPECT_TRUE(logger->contains("Evaluating doneExpression returned True"));
  EXPECT_EQ(window_->rootViewController()->presentedViewController(), nullptr);
}

// The sign-in screen over a site of the test's own (plain HTTP on 127.0.0.1), configured to
// send "X-Flix-Client" to it; the sign-in never ends by itself.
class RealSignInSite : public RealSignIn {
 protected:
  void TearDown() override {
    if (screen_ && outcomes_ == 0) {
      screen_->close();
      pumpUntil([&] { return outcomes_ > 0; });
    }
    screen_.reset();
    platform::MainQueue::shared().setClock(nullptr);
    RealSignIn::TearDown();
  }

  // Asks the open screen's page for window.pageValue in both worlds on every turn of the
  // main loop, without waiting for the answers, until the page world tells `value`; then
  // waits until every question has been answered.
  bool askBothWorldsUntilThePageTells(const Json& value) {
    auto answered = std::make_shared<int>(0);
    auto seen = std::make_shared<bool>(false);
    int asked = 0;
    const bool told = pumpUntil(
        [&] {
          for (auto world : {platform::ScriptWorld::Sdk, platform::ScriptWorld::Page}) {
            ++asked;
            screen_->webView()->evaluateJavaScript("window.pageValue", world,
                                                   [answered, seen, world, value](std::optional<Json> got, ErrorPtr) {
                                                     ++*answered;
                                                     if (world == platform::ScriptWorld::Page && got == value) {
                                                       *seen = true;
                                                     }
                                                   });
          }
          return *seen;
        },
        std::chrono::seconds(30));
    return told && pumpUntil([&] { return *answered == asked; }, std::chrono::seconds(30));
  }

  // `more` adds entries to the service's web-login configuration; `username` is the account
  // the user signed in with before.
  void open(const std::string& url, const Json& more = Json::object(),
            std::optional<std::string> username = std::nullopt) {
    Json config{
        {"Url", url}, {"DoneExpression", R"(Url.AbsolutePath == "/never")"}, {"Headers", {{"X-Flix-Client", "sdk"}}}};
    config.update(more);
    backend.setFixture("webview-config", Json{{"flix", config}});
    auto channel = std::make_shared<Channel>();
    channel->ID = "flix";
    channel->Name = "Flix";
    channel->CDSUrl = backend::LocalBackend::channelBase(0);
    if (username) {
      channel->LoginInfo = std::make_shared<ChannelLoginInfo>();
      channel->LoginInfo->Username = username;
    }
    screen_ = WebViewController::create(
        telemetry.createSpan("login.activity"), channel, false, std::make_shared<CancellationTicket>(),
        [this](WebViewController::RemoveSnapshot remove, WebViewController::ValidationPtr, bool, bool,
               std::optional<std::string>, std::optional<std::string>) {
          ++outcomes_;
          if (remove) remove();
        },
        WebViewController::Services{&telemetry, &client, &userStore, {}});
    bool shown = false;
    WindowHelper::presentViewController(screen_, WindowHelper::getPresentedViewController(), nullptr, false,
                                        [&] { shown = true; });
    ASSERT_TRUE(pumpUntil([&] { return shown; }));
  }

  // Runs a script in the page's own world and gives its value.
  std::optional<Json> evaluate(const std::string& script) {
    // Kept by the completion too: an answer after the wait has given up finds it still there.
    struct Answer {
      bool done = false;
      std::optional<Json> value;
    };
    auto answer = std::make_shared<Answer>();
    screen_->webView()->evaluateJavaScript(script, platform::ScriptWorld::Page,
                                           [answer](std::optional<Json> value, ErrorPtr) {
                                             answer->value = std::move(value);
                                             answer->done = true;
                                           });
    EXPECT_TRUE(pumpUntil([&] { return answer->done; }, std::chrono::seconds(10))) << script;
    return answer->value;
  }

  // Runs a script in the page world of `view` and gives its value.
  static std::optional<Json> evaluateIn(platform::WebView& view, const std::string& script) {
    struct Answer {
      bool done = false;
      std::optional<Json> value;
    };
    auto answer = std::make_shared<Answer>();
    view.evaluateJavaScript(script, platform::ScriptWorld::Page, [answer](std::optional<Json> value, ErrorPtr) {
      answer->value = std::move(value);
      answer->done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return answer->done; }, std::chrono::seconds(10))) << script;
    return answer->value;
  }

  // Waits until the top frame shows a loaded document of this path.
  bool shows(const std::string& path) {
    return pumpUntil(
        [&] { return evaluate("location.pathname + ' ' + document.readyState") == Json(path + " complete"); },
        std::chrono::seconds(30));
  }

  static std::size_t served(const backend::LocalServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : server.requests()) n += request.path == path;
    return n;
  }
  static std::vector<std::string> decorated(const backend::LocalServer& server) {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
      if (request.header("X-Flix-Client") == "sdk") paths.push_back(request.method + " " + request.path);
    }
    return paths;
  }
  static backend::LocalServer::Route page(const std::string& body) {
    return [body](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{200, {}, "<html><body>" + body + "</body></html>", "text/html"};
    };
  }
  static backend::LocalServer::Route redirect(int status, const std::string& location) {
    return [status, location](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{status, {{"Location", location}}, "", "text/plain"};
    };
  }

  // Closes the screen and waits for its outcome.
  void closeScreen() {
    screen_->close();
    ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
    outcomes_ = 0;
    screen_.reset();
  }

  // Clicks as the user does, with the input events of the display's pointer, at `x`, `y` of
  // the sign-in page.
  void clickInPage(int x, int y) {
    GtkWidget* view = GTK_WIDGET(screen_->webView()->nativeWidget());
    GdkWindow* window = gtk_widget_get_window(view);
    ASSERT_TRUE(window && gtk_widget_get_has_window(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords(window, x, y, &rootX, &rootY);
    const auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(window));
        event->motion.time = time;
        event->motion.x = x;
        event->motion.y = y;
        event->motion.x_root = rootX;
        event->motion.y_root = rootY;
      } else {
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.time = time + 1;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = rootX;
        event->button.y_root = rootY;
        event->button.button = 1;
        if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
      }
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }

  int linesWith(const std::string& text) {
    platform::log::flush();
    int n = 0;
    for (const auto& line : logger->lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  std::shared_ptr<WebViewController> screen_;
  int outcomes_ = 0;
};

// What a page does that tries the whole bridge, as a page of any site can: the prompt form,
// and messages through the top frame's page-world handlers, with a receive function of its
// own for the replies. Last it loads a frame: once the screen has seen that frame's
// navigation, which the page's process asks for after its posts, it has heard every post.
constexpr const char* kTryTheBridge = R"(
  window.report = {};
  window.kvrsvai = { _recvMessageAsync: function (handle, error, data) { window.report[handle] = [error, data]; } };
  function ask(key, text) { try { window.report[key] = prompt(text); } catch (e) { window.report[key] = 'threw'; } }
  ask('promptGet', 'kvrsvai:getItem:"token"');
  ask('promptSet', 'kvrsvai:setItem:{"key":"byPrompt","val":"p"}');
  var h = window.ztkMessageHandlers;
  window.report.handlers = typeof h;
  if (h) {
    h.kvrsvai.postMessage({ handle: 'get', name: 'getItem', data: 'token' });
    h.kvrsvai.postMessage({ handle: 'set', name: 'setItem', data: { key: 'byMessage', val: 'm' } });
    h.kvrsvai.postMessage({ handle: 'loading', name: 'setLoading', data: true });
    h.kvrsvaForm.postMessage({ name: 'collect', data: JSON.stringify([{ id: 'chosen', name: 'chosen', value: 'c',
      type: 'text', windowId: '', windowSrc: 'https://chosen.example/' }]) });
  }
  var marker = document.createElement('iframe');
  marker.src = '/marker';
  document.body.appendChild(marker);)";

// The service's page keeps an item through its "PagesJavaScript", on its sign-in page only.
constexpr const char* kKeepTheToken =
    "if (location.pathname === '/signin') window.kvrsvai.setItemSync('token', 't-1');";

// A frame's own redirect (from another site back to the sign-in site), reload and history
// move stay in the frame: the screen neither re-issues them in the top frame nor decorates
// them, and the sign-in page stays.
TEST_F(RealSignInSite, AFramesRedirectReloadAndHistoryMoveStayInTheFrame) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  site.start();
  other.start();
  site.route("/signin", page(R"(<iframe id="same" src="/frame.html"></iframe><iframe src=")" + other.baseUrl() +
                             R"(/jump"></iframe>)"));
  for (const char* path : {"/frame.html", "/frame2.html", "/inner.html"}) site.route(path, page(path));
  other.route("/jump", redirect(302, site.baseUrl() + "/inner.html"));
  const std::string signIn = site.baseUrl() + "/signin";
  open(signIn);
  const std::string frame = "document.getElementById('same').contentWindow";
  auto framePath = [&] { return evaluate(frame + ".location.pathname"); };
  auto frameComplete = [&] { return evaluate(frame + ".document.readyState") == Json("complete"); };
  ASSERT_TRUE(pumpUntil([&] { return served(site, "/inner.html") == 1 && framePath() == Json("/frame.html"); },
                        std::chrono::seconds(30)));
  // A reloaded frame has a new window, without the mark set on the old one.
  evaluate(frame + ".mark = 1; " + frame + ".location.reload(); true");
  ASSERT_TRUE(pumpUntil(
      [&] {
        return served(site, "/frame.html") == 2 && evaluate(frame + ".mark === undefined && " + frame +
                                                            ".document.readyState === 'complete'") == Json(true);
      },
      std::chrono::seconds(30)));
  evaluate(frame + ".location.href = '/frame2.html'; true");
  ASSERT_TRUE(
      pumpUntil([&] { return framePath() == Json("/frame2.html") && frameComplete(); }, std::chrono::seconds(30)));
  evaluate(frame + ".history.back(); true");
  ASSERT_TRUE(pumpUntil([&] { return framePath() == Json("/frame.html"); }, std::chrono::seconds(30)));

  EXPECT_EQ(screen_->webView()->url(), signIn);
  EXPECT_EQ(evaluate("location.pathname"), Json("/signin"));
  EXPECT_EQ(decorated(site), std::vector<std::string>{"GET /signin"}) << "only the screen's own load";
  const auto& urls = screen_->navigatedUrls();
  EXPECT_NE(std::find(urls.begin(), urls.end(), site.baseUrl() + "/inner.html"), urls.end()) << "recorded";
}

// The page's own top-frame requests get the configured headers on the sign-in site (a link
// it follows, the redirect after a form's submission), and a redirect to another site takes
// them off, also after the screen's own first load. The page's form submissions, posted or
// not, go without them, with the user agent they had; a submission that sends no request (a
// mailto: form) leaves the next link as it is.
TEST_F(RealSignInSite, ThePagesOwnTopFrameRequestsAreDecoratedOnTheSignInSiteOnly) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  site.start();
  other.start();
  site.route("/signin", page(R"(<a id="next" href="/next">next</a>)"));
  site.route("/next",
             page(R"(<form id="login" method="post" action="/login"><input name="user" value="anna"></form>)"));
  site.route("/login", redirect(303, "/home"));
  site.route("/home", page(R"(<form id="find" action="/find"><input name="q" value="films"></form>)"));
  site.route("/find",
             page(R"(<form id="mail" method="post" action="mailto:help@example.test"><input name="q" value="x"></form>
                            <a id="out" href="/out">out</a>)"));
  site.route("/out", redirect(302, other.baseUrl() + "/landing"));
  site.route("/start", redirect(302, other.baseUrl() + "/first"));
  for (const char* path : {"/landing", "/first"}) other.route(path, page(path));
  const Json agent{{"Headers", {{"X-Flix-Client", "sdk"}, {"User-Agent", "HeaderAgent/2.0"}}},
                   {"UserAgent", "FlixAgent/1.0"}};

  open(site.baseUrl() + "/signin", agent);
  ASSERT_TRUE(shows("/signin"));
  evaluate("document.getElementById('next').click(); true");
  ASSERT_TRUE(shows("/next"));
  evaluate("document.getElementById('login').submit(); true");
  ASSERT_TRUE(shows("/home"));
  evaluate("document.getElementById('find').submit(); true");
  ASSERT_TRUE(shows("/find"));
  evaluate("document.getElementById('mail').submit(); true");
  // The engine shows no mailto: URL: the submission's load fails, on the page it left.
  ASSERT_TRUE(
      pumpUntil([&] { return logger->contains("Navigation (provisional) failed to " + site.baseUrl() + "/find"); },
                test::kRealScreenWait))
      << "the mailto: submission ended";
  evaluate("document.getElementById('out').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return served(other, "/landing") == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(decorated(site), (std::vector<std::string>{"GET /signin", "GET /next", "GET /home", "GET /out"}));
  std::vector<std::string> submissions;
  for (const auto& request : site.requests()) {
    if (request.path == "/login" || request.path == "/find") {
      submissions.push_back(request.method + " " + request.path + " " + request.header("User-Agent"));
    }
  }
  EXPECT_EQ(submissions, (std::vector<std::string>{"POST /login HeaderAgent/2.0", "GET /find HeaderAgent/2.0"}))
      << "each form submission went once, without the header and with the user agent it had";
  EXPECT_TRUE(decorated(other).empty()) << "the other site never sees the header";
  for (const auto& request : other.requests()) EXPECT_EQ(request.header("User-Agent"), "FlixAgent/1.0");

  // The configured page itself sends the user to another site.
  screen_->close();
  ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
  outcomes_ = 0;
  open(site.baseUrl() + "/start", agent);
  ASSERT_TRUE(pumpUntil([&] { return served(other, "/first") == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(decorated(site).back(), "GET /start");
  EXPECT_TRUE(decorated(other).empty()) << "the redirect of the decorated load kept the header";
}

// A sign-in site that takes the connection and never answers: 30 s later (on the main
// queue's clock) the load is stopped and told as a failed provisional navigation.
TEST_F(RealSignInSite, TheConfiguredPagesLoadTimesOut) {
  backend::RawServer silent(backend::RawServer::Behaviour::Stall);
  auto clock = std::make_shared<platform::ManualClock>();
  platform::MainQueue::shared().setClock(clock);
  open(silent.baseUrl() + "/signin");
  ASSERT_TRUE(pumpUntil([&] { return silent.requestsSeen() == 1; }, test::kRealScreenWait));
  clock->advance(WebViewController::kLoadTimeout);
  ASSERT_TRUE(pumpUntil([&] { return logger->contains("the load timed out"); }, test::kRealScreenWait))
      << "the load was not stopped";
  EXPECT_TRUE(logger->contains("Navigation (provisional) failed to " + silent.baseUrl()));
  // The engine ends its own load once its web process has heard of the stop: on a loaded
  // machine that was not done within 30 s.
  EXPECT_TRUE(pumpUntil([&] { return !screen_->webView()->isLoading(); }, test::kRealScreenWait));
  EXPECT_EQ(window_->rootViewController()->presentedViewController(), screen_) << "the screen stays";
}

// The configured address answers 302 to the sign-in page, and the page's own way to /hop is
// redirected (302) to a page that the site holds back: the screen re-issues each redirect
// with the configured header, and the navigation that each redirect ended is neither logged
// nor recorded as failed. The page's link to a closed port still fails, and so does the
// re-issued load of /hop's redirect when the page stops it: each is logged and recorded.
TEST_F(RealSignInSite, ARedirectTheScreenReissuesIsNoFailedNavigation) {
  std::uint16_t closedPort = 0;
  {
    backend::RawServer gone(backend::RawServer::Behaviour::CloseWithoutReply);
    closedPort = gone.port();
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  struct Release {
    std::promise<void>& release;
    ~Release() { release.set_value(); }
  };
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/start", redirect(302, "/signin"));
  site.route("/signin",
             page(R"(<a id="closed" href="http://127.0.0.1:)" + std::to_string(closedPort) + R"(/x">closed</a>)"));
  site.route("/hop", redirect(302, "/held"));
  site.route("/held", [&held, released](const backend::RecordedRequest&) {
    ++held;
    released.wait();
    return backend::ScriptedAnswer{200, {}, "<html><body>held</body></html>", "text/html"};
  });
  site.start();
  const Release releaseAtTheEnd{release};  // before the server goes
  const std::string signIn = site.baseUrl() + "/signin";
  const auto failures = [&] { return logger->errorLinesWith({"failed to"}); };

  open(site.baseUrl() + "/start");
  ASSERT_TRUE(pumpUntil([&] { return linesWith("Navigation Finished - Url=" + signIn) > 0; }, test::kRealScreenWait));
  EXPECT_EQ(decorated(site), (std::vector<std::string>{"GET /start", "GET /signin"}));
  EXPECT_EQ(failures(), 0u) << "the first address's redirect";

  evaluate("document.getElementById('closed').click(); true");
  ASSERT_TRUE(pumpUntil([&] { return failures() >= 1; }, test::kRealScreenWait)) << "the closed port";
  evaluate("location.href = '/hop'; true");
  ASSERT_TRUE(pumpUntil([&] { return held.load() == 1; }, test::kRealScreenWait));
  EXPECT_EQ(decorated(site).back(), "GET /held") << "the redirect was re-issued";
  evaluate("window.stop(); true");
  ASSERT_TRUE(pumpUntil([&] { return failures() >= 2; }, test::kRealScreenWait)) << "the stopped load";
  EXPECT_TRUE(shows("/signin"));
  EXPECT_EQ(failures(), 2u);
  EXPECT_EQ(logger->errorLinesWith({"Navigation (provisional) failed to " + signIn + " with error"}), 2u);
  EXPECT_EQ(logger->errorLinesWith({"with error 102"}), 0u);

  closeScreen();
  const auto spans = spansNamed("login.fragment");
  ASSERT_EQ(spans.size(), 1u);
  std::vector<std::string> codes;
  for (auto& attributes : eventAttributes(spans[0], "login.webview.navigation_error")) {
    codes.push_back(attributes["error.code"]);
    EXPECT_EQ(attributes["url"], signIn);
  }
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "102"), 0);
}

// Where the page paints nothing of its own (before its first paint, and here a document
// without a background), the view shows black, not the engine's white; back and forward
// swipes are on.
TEST_F(RealSignInSite, ThePageShowsBlackWhereItPaintsNothingAndSwipesMoveThroughItsHistory) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page(R"(<p style="color: #fff">sign in</p>)"));
  site.start();
  open(site.baseUrl() + "/signin");
  auto* view = WEBKIT_WEB_VIEW(screen_->webView()->nativeWidget());
  EXPECT_TRUE(webkit_settings_get_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view)));
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  EXPECT_EQ((std::array{background.red, background.green, background.blue, background.alpha}),
            (std::array{0.0, 0.0, 0.0, 1.0}));

  ASSERT_TRUE(shows("/signin"));
  ASSERT_TRUE(platform::ui::GtkUIBackend::waitForContent(view, test::kRealScreenWait)) << "the page is drawn";
  EXPECT_TRUE(
      platform::ui::GtkUIBackend::shared()->saveScreenshot(*screen_, screenshotPath("sign-in-no-background.png")));
  // What the view itself draws, over a colour that neither background has.
  auto* widget = GTK_WIDGET(view);
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::uint32_t corner = 0;  // far from the text
  std::memcpy(
      &corner,
      cairo_image_surface_get_data(surface) + (height - 4) * cairo_image_surface_get_stride(surface) + (width - 4) * 4,
      sizeof corner);
  cairo_surface_destroy(surface);
  EXPECT_EQ(corner & 0xffffff, 0u) << std::hex << corner;
}

// The user steps back and forward through the sign-in site's pages, back as a swipe does
// (the engine's own step) and forward through the page's history: each step moves through
// the history the pages made, reaches the site with the configured header, and is recorded.
// The pages are never stored, so every step asks the site again.
TEST_F(RealSignInSite, BackAndForwardMoveThroughTheHistoryOfTheSignInSite) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  for (const auto& [path, next] : {std::pair{"/start", "/p1"}, {"/p1", "/p2"}, {"/p2", ""}}) {
    site.route(path, [next = std::string(next)](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{200,
                                     {{"Cache-Control", "no-store"}},
                                     "<html><body><a id=\"next\" href=\"" + next + "\">next</a></body></html>",
                                     "text/html"};
    });
  }
  site.start();
  open(site.baseUrl() + "/start");
  ASSERT_TRUE(shows("/start"));
  evaluate("document.getElementById('next').click(); true");
  ASSERT_TRUE(shows("/p1"));
  // The page names its entry itself, with no navigation: the screen first sees that URL in
  // the step back to it.
  evaluate("history.replaceState(null, '', '/p1?entry'); true");
  evaluate("document.getElementById('next').click(); true");
  ASSERT_TRUE(shows("/p2"));
  auto* view = WEBKIT_WEB_VIEW(screen_->webView()->nativeWidget());
  auto lists = [&] {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    GList* back = webkit_back_forward_list_get_back_list(list);
    GList* forward = webkit_back_forward_list_get_forward_list(list);
    const std::pair<unsigned, unsigned> lengths{g_list_length(back), g_list_length(forward)};
    g_list_free(back);
    g_list_free(forward);
    return lengths;
  };
  ASSERT_EQ(lists(), (std::pair<unsigned, unsigned>{2, 0}));

  webkit_web_view_go_back(view);
  ASSERT_TRUE(pumpUntil([&] { return served(site, "/p1") == 2; }, test::kRealScreenWait));
  ASSERT_TRUE(
      pumpUntil([&] { return evaluate("location.search + ' ' + document.readyState") == Json("?entry complete"); },
                std::chrono::seconds(30)));
  EXPECT_EQ(lists(), (std::pair<unsigned, unsigned>{1, 1})) << "the step back moved through the history";
  const auto& urls = screen_->navigatedUrls();
  EXPECT_NE(std::find(urls.begin(), urls.end(), site.baseUrl() + "/p1?entry"), urls.end()) << "recorded";

  evaluate("history.forward(); true");
  ASSERT_TRUE(pumpUntil([&] { return served(site, "/p2") == 2; }, test::kRealScreenWait)) << "forward reached /p2";
  ASSERT_TRUE(shows("/p2"));
  EXPECT_EQ(lists(), (std::pair<unsigned, unsigned>{2, 0}));
  EXPECT_EQ(decorated(site), (std::vector<std::string>{"GET /start", "GET /p1", "GET /p2", "GET /p1", "GET /p2"}));
}

// The back-end's scripts are written for the service's own page: they run where the page's
// globals are, and reach the bridge from there (its objects, its messages and the plain
// prompt form). A frame of another site inside the page finds its own sender and raises the
// prompt form: it is refused.
TEST_F(RealSignInSite, TheBackEndsScriptsSeeThePageAndReachTheBridgeWhileItsFramesCannot) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  site.start();
  other.start();
  other.route("/frame", page(R"(<script>
    var r = {};
    try { r.prompt = prompt('kvrsvai:setItem:{"key":"sub","val":"x"}'); } catch (e) { r.prompt = 'threw'; }
    try { r.parent = typeof parent.kvrsvai; } catch (e) { r.parent = 'blocked'; }
    r.handlers = typeof window.ztkMessageHandlers;
    var senders = Object.getOwnPropertyNames(window).filter(function (n) { return /^ztk[0-9a-f]{32}$/.test(n); });
    r.senders = senders.length;
    senders.forEach(function (n) {
      window[n]('kvrsvai', { handle: 'h', name: 'setItem', data: { key: 'sub2', val: 'y' } });
      window[n]('kvrsvaForm', { name: 'collect', data: JSON.stringify([{ id: 'subfield', name: 'subfield',
        value: 's', type: 'text', windowId: '', windowSrc: location.href }]) });
    });
    parent.postMessage(JSON.stringify(r), '*');
  </script>)"));
  site.route("/signin", page(R"(<script>window.pageValue = 42;
    window.addEventListener('message', function (e) { window.frameReport = e.data; });</script>
    <div id="out"></div><div id="fill"></div><iframe src=")" +
                             other.baseUrl() + R"(/frame"></iframe>)"));
  const std::string pagesJavaScript = R"(
    document.getElementById('out').textContent = String(window.pageValue);
    prompt('kvrsvai:setItem:{"key":"k","val":"v"}');
    window.kvrsvai.setItemSync('k2', 'v2');
    window.kvrsvai.setItem('k3', 'v3');
    window.kvrsvaForm.collect([{ id: 'frompage', name: 'frompage', value: 'p', type: 'text', windowId: '',
      windowSrc: location.href }]);)";
  open(site.baseUrl() + "/signin",
       Json{{"PagesJavaScript", pagesJavaScript},
            {"AutoFillJavaScript",
             "function (value) { document.getElementById('fill').textContent = value + ' ' + window.pageValue; }"}},
       "anna");

  ASSERT_TRUE(pumpUntil([&] { return evaluate("document.getElementById('out').textContent") == Json("42"); },
                        std::chrono::seconds(30)))
      << "\"PagesJavaScript\" saw the page's globals";
  EXPECT_EQ(evaluate("document.getElementById('fill').textContent"), Json("anna 42")) << "the auto-fill script too";
  ASSERT_TRUE(pumpUntil([&] { return screen_->extra().count("k3") && screen_->fields().count("frompage"); }));
  EXPECT_EQ(screen_->extra(), (std::map<std::string, std::string>{{"k", "v"}, {"k2", "v2"}, {"k3", "v3"}}))
      << "the plain prompt form, the synchronous and the message call all stored";

  ASSERT_TRUE(
      pumpUntil([&] { return evaluate("typeof window.frameReport") == Json("string"); }, std::chrono::seconds(30)));
  const Json report = Json::parse(evaluate("window.frameReport")->get<std::string>());
  EXPECT_EQ(report["prompt"], Json(nullptr)) << "the frame's prompt got no answer";
  EXPECT_EQ(report["parent"], "blocked");
  EXPECT_EQ(report["handlers"], "undefined");
  EXPECT_EQ(report["senders"], 1) << "the frame found its own sender and posted through it";
  // The top frame posts after the frame did, through the same way: once its post has
  // arrived, so would the frame's have.
  evaluate(
      "window.kvrsvai.setItem('after', '1'); window.kvrsvaForm.collect([{ id: 'afterfield', name: "
      "'afterfield', value: 'a', type: 'text', windowId: '', windowSrc: location.href }]); true");
  ASSERT_TRUE(pumpUntil([&] { return screen_->extra().count("after") && screen_->fields().count("afterfield"); }));
  EXPECT_FALSE(screen_->extra().count("sub")) << "the frame's prompt stored nothing";
  EXPECT_FALSE(screen_->extra().count("sub2")) << "the frame's message stored nothing";
  EXPECT_FALSE(screen_->fields().count("subfield")) << "the frame's fields were not taken";
}

// The back-end's "PagesJavaScript" runs in the sign-in page as it is: as the same text runs
// when the page world is given it unwrapped, the page's later scripts see its top-level
// const, let and class, its leading "use strict" holds (an undeclared assignment throws, a
// plain call's this is undefined) and its promise jobs run before the page's next task. A
// reply whose receiver the page made throw a long message is logged within bounds.
TEST_F(RealSignInSite, ThePagesJavaScriptRunsAsItIs) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page(R"(<script>
    window.kvrsvai = { _recvMessageAsync: function () { throw new Error('x'.repeat(200000)); } };
    window.ztkMessageHandlers.kvrsvai.postMessage({ handle: 'h', name: 'getLoading' });</script>sign in)"));
  site.route("/control", page("control"));
  site.start();
  const std::string script = R"('use strict';
const constant = 'c-1';
let variable = 'l-1';
class Klass {}
var report = window.scriptReport = { order: [] };
try { undeclared = 1; report.assignment = 'made a global'; } catch (e) { report.assignment = e.name; }
report.plainThis = (function () { return this === undefined ? 'undefined' : String(this); })();
Promise.resolve().then(function () { report.order.push('promise job'); });
var channel = new MessageChannel();
channel.port1.onmessage = function () { report.order.push('task'); report.done = true; };
channel.port2.postMessage('');)";
  const std::string later = R"(JSON.stringify({ constant: typeof constant === 'undefined' ? null : constant,
    variable: typeof variable === 'undefined' ? null : variable, klass: typeof Klass,
    undeclared: typeof undeclared, report: window.scriptReport }))";
  const std::string done = "!!window.scriptReport && window.scriptReport.done === true";

  // The same text, unwrapped, in a page of the same site.
  auto control = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, {});
  ASSERT_TRUE(control);
  control->load({.url = site.baseUrl() + "/control"});
  ASSERT_TRUE(pumpUntil(
      [&] {
        return evaluateIn(*control, "location.pathname + ' ' + document.readyState") == Json("/control complete");
      },
      test::kRealScreenWait));
  evaluateIn(*control, script);
  ASSERT_TRUE(pumpUntil([&] { return evaluateIn(*control, done) == Json(true); }));
  const auto unwrapped = evaluateIn(*control, later);
  ASSERT_TRUE(unwrapped && unwrapped->is_string());
  EXPECT_EQ(Json::parse(unwrapped->get<std::string>()), (Json{{"constant", "c-1"},
                                                              {"variable", "l-1"},
                                                              {"klass", "function"},
                                                              {"undeclared", "undefined"},
                                                              {"report",
                                                               {{"order", {"promise job", "task"}},
                                                                {"assignment", "ReferenceError"},
                                                                {"plainThis", "undefined"},
                                                                {"done", true}}}}));

  open(site.baseUrl() + "/signin", Json{{"PagesJavaScript", script}});
  ASSERT_TRUE(pumpUntil([&] { return evaluate(done) == Json(true); }, test::kRealScreenWait))
      << "\"PagesJavaScript\" ran";
  EXPECT_EQ(evaluate(later), unwrapped);

  const std::string thrown = "sending script result - Error: xxx";
  ASSERT_TRUE(pumpUntil([&] { return linesWith(thrown) > 0; }, test::kRealScreenWait)) << "the reply was sent";
  for (const auto& line : logger->lines()) {
    if (line.find(thrown) != std::string::npos) {
      EXPECT_LT(line.size(), 1024u);
    }
  }
}

// A page of the sign-in site chooses its own path: a redirect to one of 60,000 characters of
// the same site is quoted bounded by every line of the screen.
TEST_F(RealSignInSite, EveryLineQuotesALongPathWithinBounds) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.start();
  const std::string path = "/" + std::string(60000, 'p');
  site.route("/start", redirect(302, site.baseUrl() + path + "?code=SECRET"));
  site.route(path, page("a long way"));
  open(site.baseUrl() + "/start");
  const std::string quoted = site.baseUrl() + "/ppp";
  ASSERT_TRUE(pumpUntil([&] { return linesWith("Navigation Finished - Url=" + quoted) > 0; }, test::kRealScreenWait));
  EXPECT_GT(linesWith("Navigating to " + quoted), 0);
  EXPECT_GT(linesWith("Navigated to " + quoted), 0);
  for (const auto& line : logger->lines()) {
    EXPECT_LT(line.size(), 1024u) << line.substr(0, 100);
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line.substr(0, 100);
  }
}

// The service's page sends the user on to a page of another site (a 302), whose own form
// would show the account to that site's scripts, and which links back to the service's form:
// the account is filled into the service's form, and into nothing of the other site.
TEST_F(RealSignInSite, TheAccountIsFilledOnlyIntoAPageOfTheSignInSite) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  site.start();
  other.start();
  const std::string otherSite = "http://localhost:" + std::to_string(other.port());
  const std::string form = R"(<form><input id="user" name="user"></form>)";
  site.route("/start", redirect(302, otherSite + "/landing"));
  site.route("/signin", page(form));
  other.route("/landing", page(form + R"(<a id="back" href=")" + site.baseUrl() + R"(/signin">back</a>)"));
  open(site.baseUrl() + "/start",
       Json{{"AutoFillJavaScript",
             "function (name) { var user = document.getElementById('user'); if (user) user.value = name; }"}},
       "anna@example.test");
  // Its steps for the finished page are over once its ready state is logged.
  ASSERT_TRUE(pumpUntil([&] { return linesWith("Navigation Finished - Url=" + otherSite + "/landing") > 0; },
                        test::kRealScreenWait));
  EXPECT_EQ(evaluate("location.pathname + ' ' + document.getElementById('user').value"), Json("/landing "))
      << "the other site's page found the account";
  EXPECT_FALSE(screen_->accountAutoFilled());
  evaluate("document.getElementById('back').click(); true");
  ASSERT_TRUE(pumpUntil(
      [&] {
        return evaluate("location.pathname + ' ' + document.getElementById('user').value") ==
               Json("/signin anna@example.test");
      },
      test::kRealScreenWait))
      << "the service's form was not filled";
  EXPECT_TRUE(pumpUntil([&] { return screen_->accountAutoFilled(); }));
}

// Whatever page becomes the top frame after the service's page, the bridge answers its page
// world only when it is of the sign-in site (127.0.0.1, any port): a page on "localhost"
// that the service's page links to, that the service redirects to, or that a frame of that
// other site sends the top frame to after a click in it, reads no item, writes none, posts
// no field and sets no loading flag, and the screen says so once.
TEST_F(RealSignInSite, OnlyPagesOfTheSignInSiteReachTheBridgeWhateverRoadLedThere) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  backend::LocalServer samePort(backend::LocalServer::Options{.tls = false});
  for (auto* server : {&site, &other, &samePort}) {
    server->route("/page", page(std::string("<script>") + kTryTheBridge + "</script>"));
    server->route("/marker", page("marker"));
    server->start();
  }
  const std::string otherSite = "http://localhost:" + std::to_string(other.port());
  enum class Road { Link, Redirect, FrameClick };
  struct Case {
    const char* name;
    Road road;
    std::string target;
    bool answered;
  };
  const std::vector<Case> cases{
      {"a link to another site", Road::Link, otherSite + "/page", false},
      {"the service's redirect to another site", Road::Redirect, otherSite + "/page", false},
      {"a frame of another site sends the top there after a click", Road::FrameClick, otherSite + "/page", false},
      {"the service's own page", Road::Link, site.baseUrl() + "/page", true},
      {"a page of the sign-in site on another port", Road::Link, samePort.baseUrl() + "/page", true},
  };
  const std::string refusal = "a page of http://localhost tried the sign-in bridge";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.route("/signin", page(R"(<a id="link" href=")" + c.target + R"(">link</a> <a id="redirect" href="/out">out</a>
        <iframe src=")" + otherSite +
                               R"(/frame" style="position:fixed;left:0;top:0;width:400px;height:300px;border:0">
        </iframe><script>window.addEventListener('message', function (e) {
          if (e.data === 'frame ready') window.frameReady = true; });</script>)"));
    site.route("/out", redirect(302, c.target));
    other.route("/frame", [target = c.target](const backend::RecordedRequest&) {
      return backend::ScriptedAnswer{200,
                                     {},
                                     R"(<html><body style="margin:0;height:100vh;background:#345"><script>
        document.addEventListener('click', function () { top.location.href = ')" +
                                         target + R"('; });
        parent.postMessage('frame ready', '*');</script></body></html>)",
                                     "text/html"};
    });
    const int refusalsBefore = linesWith(refusal);
    open(site.baseUrl() + "/signin", Json{{"PagesJavaScript", kKeepTheToken}});
    ASSERT_TRUE(pumpUntil([&] { return screen_->extra().count("token") == 1; }, test::kRealScreenWait))
        << "the service's page keeps its item";
    ASSERT_TRUE(
        pumpUntil([&] { return evaluate("window.frameReady === true") == Json(true); }, std::chrono::seconds(30)));
    switch (c.road) {
      case Road::Link:
        evaluate("document.getElementById('link').click(); true");
        break;
      case Road::Redirect:
        evaluate("document.getElementById('redirect').click(); true");
        break;
      case Road::FrameClick:
        ASSERT_TRUE(
            platform::ui::GtkUIBackend::waitForContent(screen_->webView()->nativeWidget(), test::kRealScreenWait));
        clickInPage(100, 100);
        break;
    }
    const std::string marker = c.target.substr(0, c.target.rfind('/')) + "/marker";
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto& urls = screen_->navigatedUrls();
          return std::find(urls.begin(), urls.end(), marker) != urls.end();
        },
        test::kRealScreenWait))
        << "the page did not load";
    if (c.answered) {
      ASSERT_TRUE(pumpUntil([&] { return evaluate("'loading' in window.report") == Json(true); }))
          << "every reply came";
    }
    // A reply sent before this evaluation would have run before it.
    const auto text = evaluate("JSON.stringify(window.report)");
    ASSERT_TRUE(text && text->is_string());
    const Json report = Json::parse(text->get<std::string>());
    EXPECT_EQ(report["handlers"], "object") << "the page found the top frame's page-world handlers";
    if (c.answered) {
      EXPECT_EQ(Json::parse(report["promptGet"].get<std::string>()), (Json{{"error", false}, {"data", "t-1"}}));
      EXPECT_EQ(report["get"], Json::array({false, "t-1"}));
      EXPECT_EQ(screen_->extra(),
                (std::map<std::string, std::string>{{"token", "t-1"}, {"byPrompt", "p"}, {"byMessage", "m"}}));
      EXPECT_TRUE(screen_->loginStartLoading() || screen_->isLoginLoading());
      EXPECT_EQ(screen_->fields().count("chosen"), 1u);
      EXPECT_EQ(linesWith(refusal), refusalsBefore);
    } else {
      EXPECT_EQ(report["promptGet"], Json(nullptr));
      EXPECT_EQ(report["promptSet"], Json(nullptr));
      for (const char* reply : {"get", "set", "loading"}) EXPECT_FALSE(report.contains(reply)) << reply;
      EXPECT_EQ(screen_->extra(), (std::map<std::string, std::string>{{"token", "t-1"}})) << "\"Extra\" unchanged";
      EXPECT_FALSE(screen_->loginStartLoading() || screen_->isLoginLoading());
      EXPECT_EQ(screen_->fields().count("chosen"), 0u);
      EXPECT_EQ(linesWith(refusal), refusalsBefore + 1) << "once for the screen and the site";
    }
    closeScreen();
  }
}

// A page of another site in the top frame prompts and posts while the top frame is already
// on its way to a page of the sign-in site: its own redirect there has been re-issued by the
// screen with the configured headers, so the view's URL is the sign-in page's, and the
// sign-in site holds its answer back. The page is judged by its own document, not by the
// navigation under way.
TEST_F(RealSignInSite, APageIsJudgedByItsOwnDocumentWhileTheTopFrameLeavesForTheSignInSite) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  backend::LocalServer other(backend::LocalServer::Options{.tls = false});
  struct Release {
    std::promise<void>& release;
    ~Release() { release.set_value(); }
  };
  site.route("/signin", page("sign in"));
  site.route("/held", [&held, released](const backend::RecordedRequest&) {
    ++held;
    released.wait();
    return backend::ScriptedAnswer{200, {}, "<html><body>held</body></html>", "text/html"};
  });
  site.start();
  const std::string heldPage = site.baseUrl() + "/held";
  other.route("/page", page("another site"));
  other.route("/bounce", redirect(302, heldPage));
  other.route("/marker", page("marker"));
  other.start();
  const Release releaseAtTheEnd{release};  // before the servers go
  const std::string otherSite = "http://localhost:" + std::to_string(other.port());
  const std::string otherPage = otherSite + "/page";
  open(site.baseUrl() + "/signin", Json{{"PagesJavaScript", kKeepTheToken}});
  ASSERT_TRUE(pumpUntil([&] { return screen_->extra().count("token") == 1; }, test::kRealScreenWait));
  evaluate("location.href = '" + otherPage + "'; true");
  ASSERT_TRUE(shows("/page"));
  evaluate("location.href = '/bounce'; true");
  ASSERT_TRUE(
      pumpUntil([&] { return held.load() == 1 && screen_->webView()->url() == heldPage; }, test::kRealScreenWait));
  EXPECT_EQ(evaluate("location.href"), Json(otherPage)) << "the other site's page is still the top frame's";
  evaluate(std::string(kTryTheBridge) + "; true");
  const std::string marker = otherSite + "/marker";
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto& urls = screen_->navigatedUrls();
        return std::find(urls.begin(), urls.end(), marker) != urls.end();
      },
      test::kRealScreenWait));
  const auto text = evaluate("JSON.stringify(window.report)");
  ASSERT_TRUE(text && text->is_string());
  const Json report = Json::parse(text->get<std::string>());
  EXPECT_EQ(report["handlers"], "object");
  EXPECT_EQ(report["promptGet"], Json(nullptr));
  EXPECT_EQ(report["promptSet"], Json(nullptr));
  for (const char* reply : {"get", "set", "loading"}) EXPECT_FALSE(report.contains(reply)) << reply;
  EXPECT_EQ(screen_->extra(), (std::map<std::string, std::string>{{"token", "t-1"}}));
  EXPECT_FALSE(screen_->loginStartLoading() || screen_->isLoginLoading());
  EXPECT_EQ(screen_->fields().count("chosen"), 0u);
  closeScreen();
}

// A host links one service after another in one process: the first sign-in screen is left
// through its back button and released (its host window destroyed, or kept), and the next
// one's page is asked for its state from the moment it opens, in both worlds, until it has
// loaded. A screen released while its view's cookie store was still answering (the screen
// reads the cookies after every finished page) once brought the process down in the
// engine's dispatch of that answer.
TEST_F(RealSignInSite, TheNextScreenInTheProcessAnswersEvaluationsFromTheMomentItOpens) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page("<script>window.pageValue = 42;</script>sign in"));
  site.start();
  for (const bool destroyHost : {false, true}) {
    SCOPED_TRACE(destroyHost ? "host window destroyed" : "host window kept");
    open(site.baseUrl() + "/signin");
    ASSERT_TRUE(shows("/signin"));
    screen_->backClicked();
    ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
    screen_.reset();
    outcomes_ = 0;
    if (destroyHost) {
      gtk_widget_destroy(host_);
      host_ = nullptr;
      test::pumpPending();
      openHost();
    }
    open(site.baseUrl() + "/signin");
    ASSERT_TRUE(askBothWorldsUntilThePageTells(42));
    screen_->backClicked();
    ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
    screen_.reset();
    outcomes_ = 0;
  }
}

// The shape that always brought the process down while the data manager was not held: the
// first screen's work has all answered (its last finished-page step is logged), then one
// cookie read of its store is started alone and the screen is released at once, with its
// host window; the next screen's page is asked for its state, in both worlds, on every turn
// of the main loop. The read's answer comes after its view and store are gone.
TEST_F(RealSignInSite, AStoreReleasedDuringItsOnlyCookieReadLeavesTheNextScreenAnswering) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page("<script>window.pageValue = 42;</script>sign in"));
  site.start();
  const std::string signIn = site.baseUrl() + "/signin";
  open(signIn);
  ASSERT_TRUE(shows("/signin"));
  ASSERT_TRUE(pumpUntil([&] { return linesWith("Navigation Finished - Url=" + signIn) > 0; }, test::kRealScreenWait))
      << "the finished page's steps did not end";
  screen_->backClicked();
  ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
  outcomes_ = 0;
  auto read = std::make_shared<bool>(false);
  screen_->webView()->websiteDataStore().getAllCookies([read](std::vector<platform::HttpCookiePtr>) { *read = true; });
  screen_.reset();
  gtk_widget_destroy(host_);
  host_ = nullptr;
  openHost();

  open(signIn);
  ASSERT_TRUE(askBothWorldsUntilThePageTells(42));
  EXPECT_TRUE(pumpUntil([&] { return *read; })) << "the released store's read was answered";
}

// An install whose web-process extension is there but does not load (its module damaged)
// leaves the back-end's scripts the road they take without the extension, as an install
// without the module does: on the sign-in site's page "PagesJavaScript" and the account fill
// each run once, in the SDK's world, and the engine says once that the page took no script.
TEST_F(RealSignInSite, WithADamagedExtensionTheBackEndsScriptsRunAsWithoutIt) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page(R"(<form><input id="user" name="user"></form><div id="out"></div>)"));
  site.start();
  const std::string signIn = site.baseUrl() + "/signin";
  const std::string refused = "did not take a script for its page";
  for (const auto module : {test::ExtensionModule::Missing, test::ExtensionModule::Damaged}) {
    const bool damaged = module == test::ExtensionModule::Damaged;
    SCOPED_TRACE(damaged ? "a damaged module" : "no module");
    test::TempDirectory copy;
    const auto folder = test::brokenExtensionFolder(copy.path(), module);
    ASSERT_FALSE(folder.empty()) << "the build has no extension folder";
    platform::WebEngine::setShared(std::make_shared<platform::WebKitEngine>(folder));
    struct Restore {
      ~Restore() { platform::WebEngine::setShared(nullptr); }
    } restore;
    const int refusedBefore = linesWith(refused);
    open(signIn,
         Json{{"PagesJavaScript",
               "var out = document.getElementById('out'); out.textContent += 'p'; window.sdkSide = true;"},
              {"AutoFillJavaScript",
               "function (name) { var user = document.getElementById('user'); "
               "user.value += name; }"}},
         "anna");
    ASSERT_TRUE(pumpUntil(
        [&] {
          return screen_->accountAutoFilled() && evaluate("document.getElementById('out').textContent") == Json("p");
        },
        test::kRealScreenWait))
        << "\"PagesJavaScript\" and the fill ran";
    ASSERT_TRUE(pumpUntil([&] { return linesWith("Navigation Finished - Url=" + signIn) > 0; }, test::kRealScreenWait));
    // Whatever the page had still to answer has come back after two more round trips.
    evaluate("true");
    evaluate("true");
    EXPECT_EQ(evaluate("document.getElementById('out').textContent + ' ' + document.getElementById('user').value"),
              Json("p anna"))
        << "each ran once";
    EXPECT_EQ(evaluate("typeof window.sdkSide"), Json("undefined")) << "in the SDK's world";
    EXPECT_FALSE(screen_->webView()->evaluatesInDocuments());
    EXPECT_EQ(linesWith(refused), refusedBefore + (damaged ? 1 : 0));
    closeScreen();
  }
}

// When the page's web process dies the screen does not stay empty: it tells the user, and
// the back button leaves.
TEST_F(RealSignInSite, ADeadWebProcessEndsInTheFailureAlert) {
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  site.route("/signin", page("sign in"));
  site.start();
  open(site.baseUrl() + "/signin");
  ASSERT_TRUE(shows("/signin"));
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(screen_->webView()->nativeWidget()));
  std::shared_ptr<platform::ui::AlertController> alert;
  ASSERT_TRUE(pumpUntil([&] {
    alert = std::dynamic_pointer_cast<platform::ui::AlertController>(screen_->presentedViewController());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->message(), BundleResources::getLocalizedString(BROopsErrorMessage));
  alert->choose(0);
  ASSERT_TRUE(pumpUntil([&] { return screen_->presentedViewController() == nullptr; }));
  screen_->backClicked();
  ASSERT_TRUE(pumpUntil([&] { return outcomes_ == 1; }));
  EXPECT_TRUE(logger->contains("the page's web process ended"));
}

}  // namespace
}  // namespace ztk::detail
