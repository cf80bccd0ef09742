#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "Common/Errors.h"
#include "Platform/Bundle/ResourceBundle.h"
#include "Services/Telemetry/TelemetryService.h"
#include "Telemetry/Recorders.h"
#include "View/WebViewHelper.h"
#include "View/WebViewJSI.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"
#include "support/ScriptedWebView.h"

namespace ztk::detail {
namespace {

using platform::ScriptWorld;
using test::pumpPending;
using test::pumpUntil;
using test::ScriptedWebView;

// A bridge over a scripted view, with a telemetry front whose log records are kept.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ztk_bridge_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    auto settings = TelemetryService::Settings::defaults();
    settings.baseUrl = "http://127.0.0.1:1";
    settings.cachesDirectory = folder_;
    settings.extraLogExporters = {OtelLogRecordExporter::exporterWithImpl(logs_)};
    telemetry_ = std::make_unique<TelemetryService>(std::move(settings));

    auto controller = std::make_shared<platform::UserContentController>();
    view_ = std::make_shared<ScriptedWebView>(WebViewHelper::createConfiguration(controller));
    bridge_ = std::make_shared<WebViewTelemetryJSI>(view_, "kvrtest", 2, *telemetry_);
    ASSERT_TRUE(controller->addScriptMessageHandler(bridge_, "kvrtest"));
  }
  void TearDown() override {
    bridge_.reset();
    telemetry_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Posts a request, waits until `replies` scripts have been evaluated in answer to it and
  // returns them. An action that answers through the global queue is waited for; one that
  // answers nothing ends on the main queue, inside postMessage(). A late reply shows among
  // the scripts of the next request.
  std::vector<std::string> request(const Json& body, std::size_t replies) {
    const auto before = view_->evaluations().size();
    EXPECT_TRUE(view_->postMessage("kvrtest", body));
    EXPECT_TRUE(pumpUntil([&] { return view_->evaluations().size() >= before + replies; })) << body.dump();
    std::vector<std::string> scripts;
    for (auto i = before; i < view_->evaluations().size(); ++i) scripts.push_back(view_->evaluations()[i].script);
    return scripts;
  }

  // Distinct records exported so far (an unreachable endpoint makes the disk queue hand a
  // batch to the exporters again later).
  std::size_t logRecords() {
    telemetry_->flush();
    std::set<std::pair<std::string, std::int64_t>> distinct;
    for (const auto& record : logs_->records()) {
      distinct.emplace(record.body() ? record.body()->description() : "",
                       record.timestamp().time_since_epoch().count());
    }
    return distinct.size();
  }

  std::filesystem::path folder_;
  std::shared_ptr<RecordingLogExporter> logs_ = std::make_shared<RecordingLogExporter>();
  std::unique_ptr<TelemetryService> telemetry_;
  std::shared_ptr<ScriptedWebView> view_;
  std::shared_ptr<WebViewTelemetryJSI> bridge_;
};

TEST_F(BridgeTest, RepliesCarryTheHandleAsSentAndUnknownActionsFail) {
  struct Case {
    Json body;
    std::vector<std::string> scripts;
  };
  const std::vector<Case> cases = {
      {{{"handle", 7}, {"name", "foo"}}, {"window.kvrtest._recvMessageAsync(7, true, \"Unknown action 'foo'\");"}},
      {{{"handle", "7"}, {"name", "foo"}},
       {"window.kvrtest._recvMessageAsync(\"7\", true, \"Unknown action 'foo'\");"}},
      {{{"name", "foo"}}, {}},    // no handle: never answered
      {Json::array({1, 2}), {}},  // not a dictionary: ignored
      {{{"handle", 1}, {"name", "logEvent"}, {"data", 5}}, {"window.kvrtest._recvMessageAsync(1, false, null);"}},
  };
  for (const auto& c : cases) EXPECT_EQ(request(c.body, c.scripts.size()), c.scripts) << c.body.dump();
}

TEST_F(BridgeTest, NativeCallsSettleOnceThroughResolveRejectAndCallback) {
  struct Case {
    Json settlement;  // name and data of the page's request
    std::optional<Json> value;
    std::optional<std::string> errorText;
  };
  const std::vector<Case> cases = {
      {{{"name", "resolve"}, {"data", {{"a", 1}}}}, Json{{"a", 1}}, std::nullopt},
      {{{"name", "reject"}, {"data", "x"}}, std::nullopt, "x"},
      {{{"name", "callback"}, {"data", {{"data", 5}}}}, Json(5), std::nullopt},
      {{{"name", "callback"}, {"data", {{"err", "x"}}}}, std::nullopt, "x"},
      {{{"name", "callback"}, {"data", {{"err", nullptr}}}},
       std::nullopt,
       Errors::createInternalErrorJSException(Json(nullptr))->localizedDescription()},
  };
  std::int64_t handle = 0;
  for (const auto& c : cases) {
    int calls = 0;
    std::optional<Json> value;
    ErrorPtr error;
    bridge_->invokeScript([] { return std::string("window.page.work()"); },
                          [](const std::optional<Json>& v) { return std::any(v); },
                          [&](std::any result, ErrorPtr e) {
                            ++calls;
                            if (auto* v = std::any_cast<std::optional<Json>>(&result)) value = *v;
                            error = e;
                          });
    ASSERT_TRUE(pumpUntil([&] { return view_->evaluations().size() > static_cast<std::size_t>(handle); }));
    const std::string text = std::to_string(handle);
    EXPECT_EQ(view_->evaluations().back().script, "window.page.work().then((val) => window.kvrtest._resolve('" + text +
                                                      "', val), (val) => window.kvrtest._reject('" + text +
                                                      "', val)); undefined;");
    Json settlement = c.settlement;
    settlement["handle"] = text;
    EXPECT_TRUE(request(settlement, 0).empty());
    // A second settlement of the same handle changes nothing; a numeric handle never names
    // a native call. Both are dropped on the main queue, before the first one's completion
    // (which passes through the global queue) can run.
    EXPECT_TRUE(request(settlement, 0).empty());
    Json numeric = c.settlement;
    numeric["handle"] = handle;
    EXPECT_TRUE(request(numeric, 0).empty());
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1) << c.settlement.dump();
    if (c.errorText) {
      ASSERT_TRUE(error);
      EXPECT_TRUE(Errors::isInternalError(error, -1000003));
      EXPECT_EQ(error->localizedDescription(), *c.errorText);
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(bridge_->pendingCalls(), 0u);
    ++handle;
  }
  EXPECT_EQ(bridge_->nextHandle(), handle);
}

TEST_F(BridgeTest, AFailedEvaluationEndsTheCallWithTheEnginesError) {
  view_->setResponder([](const ScriptedWebView::Evaluation&) {
    return std::optional(ScriptedWebView::Answer{std::nullopt, std::string("window.page is undefined")});
  });
  ErrorPtr error;
  int calls = 0;
  bridge_->invokeScript([] { return std::string("window.page.work()"); }, nullptr,
                        [&](std::any, ErrorPtr e) {
                          ++calls;
                          error = e;
                        });
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(error->localizedDescription(), "window.page is undefined");
  request({{"name", "resolve"}, {"handle", "0"}, {"data", 1}}, 0);  // a late settlement is ignored
  pumpPending();
  EXPECT_EQ(calls, 1);
}

TEST_F(BridgeTest, AReplyThatFindsThePageGoneIsNoFaultButAFailedReplyIsLogged) {
  test::CapturingLogger::Scope capture;
  view_->setResponder([](const ScriptedWebView::Evaluation&) {
    return std::optional(ScriptedWebView::Answer{std::nullopt, std::string("no document")});
  });
  request({{"handle", 1}, {"name", "foo"}}, 1);
  EXPECT_EQ(capture->errorLinesWith({"sending script result", "no document"}), 1u);

  // The page closed right after its message: the reply finds no view.
  std::weak_ptr<ScriptedWebView> gone = view_;
  view_.reset();
  ASSERT_TRUE(gone.expired());
  bridge_->invokeRecvMessageAsyncWithResult("kvrtest", 2, false, Json(nullptr));
  pumpPending();  // the reply and its failure run on the main queue
  EXPECT_EQ(capture->errorLinesWith({"sending script result"}), 1u) << "only the failed reply is an error";
}

TEST_F(BridgeTest, PageTelemetryIsBoundedFilteredByLevelAndLoggedAsData) {
  test::CapturingLogger::Scope capture;
  struct Case {
    Json body;
    std::size_t records;  // telemetry records added
  };
  const std::string huge(WebViewTelemetryJSI::kMaxPageRecordBytes + 1, 'x');
  const std::vector<Case> cases = {
      {{{"name", "logEvent"}, {"data", "page.opened"}}, 1},
      {{{"name", "logEvent"}, {"data", {{"name", "page.clicked"}, {"attributes", {{"k", "v"}}}}}}, 1},
      {{{"name", "logEvent"}, {"data", 5}}, 0},
      {{{"name", "logEvent"}, {"data", huge}}, 0},
      {{{"name", "logMessage"}, {"data", {{"level", "Debug"}, {"message", "below the threshold"}}}}, 0},
      {{{"name", "logMessage"}, {"data", {{"level", 3}, {"message", "warned"}}}}, 1},
      {{{"name", "logMessage"}, {"data", {{"message", "no level passes as None"}}}}, 1},
      {{{"name", "logMessage"}, {"data", {{"level", "Error"}, {"message", "%s%n {} line\nforged"}}}}, 1},
      {{{"name", "logMessage"}, {"data", "not a dictionary"}}, 0},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    Json body = c.body;
    body["handle"] = 9;
    EXPECT_EQ(request(body, 1), std::vector<std::string>{"window.kvrtest._recvMessageAsync(9, false, null);"})
        << c.body.dump().substr(0, 200);
    expected += c.records;
  }
  // Every record was emitted before the reply to its request, and every request has had its
  // reply: a flush now exports all there will be.
  EXPECT_EQ(logRecords(), expected);
  const auto lines = capture.logger()->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "js message: %s%n {} line\\nforged"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "js event: page.clicked {\"k\":\"v\"}"), lines.end());
}

TEST(PrintableForLog, EscapesControlsAndCutsAtACharacterBoundary) {
  EXPECT_EQ(printableForLog("a\tb\x01", 100), "a\\tb\\u0001");
  EXPECT_EQ(printableForLog("abcdef", 3), "abc...");
  EXPECT_EQ(printableForLog("ab\xC3\xA9z", 3), "ab...");  // é is not split
}

// What a log line quotes of a page's URL: what redactedUrl gives while that is short and
// printable; else cut as any page text, at a character, its controls escaped.
TEST(WebViewHelper, LoggedUrlsAreRedactedBoundedAndPrintable) {
  const std::size_t limit = WebViewTelemetryJSI::kMaxLoggedTextBytes;
  const std::string site = "https://login.ztk.test/";
  const std::string fill(limit - site.size() - 1, 'a');  // leaves room for one more byte
  struct Case {
    std::string url;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {site + "flix?code=SECRET#frag", site + "flix"},
      {"https://anna:pw@login.ztk.test:8443/a%20b/caf\xC3\xA9?x", "https://login.ztk.test:8443/a%20b/caf\xC3\xA9"},
      {"not a url\n\x7f?x", "not a url\\n\\u007f"},
      {site + std::string(60000, 'a') + "?q", site + std::string(limit - site.size(), 'a') + "..."},
      {site + fill + "\xC3\xA9z", site + fill + "..."},  // é is not split
      {site + fill + "%C3%A9", site + fill + "%..."},
      {site + fill + "\x01z", site + fill + "\\u0001..."},
  };
  for (const auto& c : cases) {
    const auto logged = WebViewHelper::loggedUrl(c.url);
    EXPECT_EQ(logged, c.logged) << c.url.substr(0, 80);
    EXPECT_TRUE(platform::isValidUtf8(logged));
  }
  EXPECT_EQ(WebViewHelper::redactedUrl(site + std::string(60000, 'a')), site + std::string(60000, 'a'))
      << "telemetry keeps the whole path";
}

TEST(WebViewHelper, EveryViewGetsItsOwnStoreFromTheSharedEngine) {
  test::ScopedScriptedWebEngine engine;
  EXPECT_EQ(WebViewHelper::processPool(), engine.engine());
  EXPECT_EQ(WebViewHelper::processPool(), WebViewHelper::processPool());
  auto configuration = WebViewHelper::createConfiguration(nullptr);
  EXPECT_TRUE(configuration.javaScriptCanOpenWindowsAutomatically);
  EXPECT_TRUE(configuration.userContentController);
  auto first = WebViewHelper::createWebView(configuration, {}, {});
  auto second = WebViewHelper::createWebView(WebViewHelper::createConfiguration(nullptr), {}, {});
  ASSERT_TRUE(first && second);
  EXPECT_NE(&first->websiteDataStore(), &second->websiteDataStore());
  engine->available = false;
  EXPECT_EQ(WebViewHelper::createWebView(configuration, {}, {}), nullptr);
}

}  // namespace
}  // namespace ztk::detail
