#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Common/UserAgentService.h"
#include "LocalBackend/LocalServer.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/Web/WebEngine.h"
#include "support/FakeDevice.h"
#include "support/MainQueuePump.h"

// The user agent that start-up works out (from the SDK's user-agent program, in a process of
// its own), held against a real WebKitGTK view on a headless display (see tests.cmake).
namespace ztk::detail {
namespace {

using test::pumpUntil;

// The real engine, counting the views made through it and its defaults told here.
class CountingEngine final : public platform::WebEngine {
 public:
  explicit CountingEngine(std::shared_ptr<platform::WebEngine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<platform::WebView> makeWebView(const platform::WebViewConfiguration& configuration) override {
    ++views;
    return engine_->makeWebView(configuration);
  }
  std::optional<std::string> defaultUserAgent() override {
    ++defaultsHere;
    return engine_->defaultUserAgent();
  }
  UserAgentLookup defaultUserAgentLookup() override { return engine_->defaultUserAgentLookup(); }
  int views = 0;
  int defaultsHere = 0;

 private:
  std::shared_ptr<platform::WebEngine> engine_;
};

class Finished final : public platform::NavigationDelegate {
 public:
  void didFinishNavigation(platform::WebView&) override { ++count; }
  int count = 0;
};

TEST(RealUserAgent, IsWhatARealWebViewReportsSendsAndShowsItsPage) {
  if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
  auto engine = std::make_shared<CountingEngine>(platform::WebEngine::shared());
  test::FakeDevice device;
  const Json host = {{"CFBundleName", "Host"}, {"CFBundleShortVersionString", "1.0"}};
  const std::string agent = UserAgentService::fromEngine(device, host, engine).userAgent();
  EXPECT_EQ(engine->views, 0) << "start-up made a web view (and with it a web process) for the user agent";
  EXPECT_EQ(engine->defaultsHere, 0) << "the user-agent program did not answer: the engine was set up here";
  EXPECT_NE(agent.find("AppleWebKit/"), std::string::npos) << agent;
  EXPECT_NE(agent, UserAgentService::composeUserAgent(device, host));

  // A view made afterwards, its page loaded from a local site: the default it reports, the
  // header its request carried and what the page's script reads.
  backend::LocalServer site(backend::LocalServer::Options{.tls = false});
  std::mutex mutex;
  std::string sent;
  site.route("/page.html", [&](const backend::RecordedRequest& request) {
    std::lock_guard lock(mutex);
    sent = request.header("User-Agent");
    return backend::ScriptedAnswer{200, {}, "<html><body>page</body></html>", "text/html"};
  });
  site.start();
  auto view = engine->makeWebView(platform::WebViewConfiguration{});
  ASSERT_TRUE(view);
  auto finished = std::make_shared<Finished>();
  view->setNavigationDelegate(finished);
  view->load({.url = site.baseUrl() + "/page.html"});
  ASSERT_TRUE(pumpUntil([&] { return finished->count == 1; }, std::chrono::milliseconds(20000)));
  EXPECT_EQ(view->userAgent(), agent);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent, agent);
  }
  bool evaluated = false;
  std::optional<Json> seen;
  view->evaluateJavaScript("navigator.userAgent", platform::ScriptWorld::Page,
                           [&](std::optional<Json> value, ErrorPtr) {
                             seen = std::move(value);
                             evaluated = true;
                           });
  ASSERT_TRUE(pumpUntil([&] { return evaluated; }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(seen, Json(agent));
}

}  // namespace
}  // namespace ztk::detail
