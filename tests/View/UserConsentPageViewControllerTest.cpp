// The consent page over a scripted web view: what it loads and evaluates, the page's
// requests and their answers to the back-end, retry after a failed acceptance, links, and
// which pages are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Common/BundleResources.h"
#include "View/ConsentScreensFixture.h"
#include "View/UserConsentPageViewController.h"
#include "View/WebViewJSI.h"

namespace ztk::detail {
namespace {

using platform::ui::Insets;
using test::pumpPending;
using test::pumpUntil;

// What the container would hear.
class RecordingDelegate final : public UserConsentPageDelegate {
 public:
  void consentPageResult(const std::shared_ptr<const LegalConsent>& consent, std::int64_t index,
                         std::optional<bool> accepted) override {
    results.push_back({consent ? consent->id.value_or("") : "", index, accepted});
  }
  void consentPageTitleChanged(const std::optional<std::string>& title) override { titles.push_back(title); }
  void consentPageFailed(const std::shared_ptr<const LegalConsent>& consent, std::int64_t index, ErrorPtr) override {
    failures.push_back({consent ? consent->id.value_or("") : "", index, std::nullopt});
  }

  struct Result {
    std::string id;
    std::int64_t index;
    std::optional<bool> accepted;
    bool operator==(const Result&) const = default;
  };
  std::vector<Result> results;
  std::vector<Result> failures;
  std::vector<std::optional<std::string>> titles;
};

class UserConsentPageTest : public test::ConsentScreensFixture {
 protected:
  // A page shown over the window's root, its document not loaded yet.
  std::shared_ptr<UserConsentPageViewController> show(std::shared_ptr<LegalConsent> legalConsent, int index = 0) {
    auto page = std::make_shared<UserConsentPageViewController>(std::move(legalConsent), nullptr, index, nullptr,
                                                                delegate, consents, telemetry);
    ui.window()->rootViewController()->present(page, false, nullptr);
    pumpPending();
    return page;
  }
  // Takes whatever the root presents away (the root then no longer holds the page).
  void dismissAll() {
    ui.window()->rootViewController()->dismiss(false, nullptr);
    pumpPending();
  }
  // Waits for the page to report.
  bool reported(std::size_t count = 1) {
    return pumpUntil([&] { return delegate->results.size() >= count; });
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(UserConsentPageTest, TheDocumentGetsTheAppNameAndEveryFinishedLoadTheScriptCall) {
  auto page = show(consent("c-terms", true, 0, "https://legal.ztk.test/terms/3?lang=en"));
  auto view = viewOf(*page);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->loads().size(), 1u);
  const auto& request = view->loads()[0];
  EXPECT_EQ(request.url, "https://legal.ztk.test/terms/3?lang=en&app_name=Host%20App");
  EXPECT_EQ(request.cachePolicy, platform::RequestCachePolicy::ReloadRevalidatingCacheData);
  EXPECT_EQ(request.timeout, std::chrono::seconds(30));
  EXPECT_TRUE(page->loading());
  EXPECT_FALSE(page->view()->find("consentLoadingOverlay")->isHidden());
  const auto indicator = page->view()->find<platform::ui::ActivityIndicator>("consentActivityIndicator");
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_EQ(indicator->layout().width, 37) << "the large indicator";
  EXPECT_EQ(indicator->layout().height, 37);

  const auto& core = BundleResources::cookieWebViewUserConsentJSI();
  ASSERT_TRUE(core);
  // The call runs only in a document of the document's own origin.
  const std::string call = R"((function () { if (!(location.origin === "https://legal.ztk.test")) return; )" + *core +
                           R"(("Host App", {"left":0,"top":0,"right":0,"bottom":0}, "Title of c-terms"); })();)";
  load(*page);
  EXPECT_TRUE(evaluated(*page, call));
  EXPECT_EQ(view->evaluations().back().world, platform::ScriptWorld::Page);
  EXPECT_FALSE(page->loading());
  EXPECT_TRUE(page->view()->find("consentLoadingOverlay")->isHidden());
  load(*page);
  const auto all = scripts(*page);
  EXPECT_EQ(std::count(all.begin(), all.end(), call), 2) << "after every finished load";

  // A failed load hides the overlay too and is recorded on the page's span.
  view->finishLoad("https://legal.ztk.test/gone", "",
                   *platform::makeWebError(platform::WebErrorDomain::Network, -1003, "host not found"));
  EXPECT_FALSE(page->loading());
  dismissAll();
  page.reset();  // ends the span
  const auto spans = spansNamed("consents.fragment");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "consent.id"), "c-terms");
  std::vector<std::string> events;
  for (const auto& event : spans[0].events()) events.push_back(event.name());
  EXPECT_EQ(events, (std::vector<std::string>{"consent.webview.navigating", "consent.webview.navigated",
                                              "consent.webview.navigating", "consent.webview.navigated",
                                              "consent.webview.navigation_error"}));
  auto error = spans[0].events().back().attributes();
  EXPECT_EQ(error.at("error.code").description(), "-1003");
  // Page URLs are told without their query, in telemetry and in log lines.
  EXPECT_EQ(spans[0].events()[1].attributes().at("url").description(), "https://legal.ztk.test/terms/3");
  EXPECT_TRUE(logger->contains("Navigated to https://legal.ztk.test/terms/3"));
  for (const auto& line : logger->lines()) EXPECT_EQ(line.find("app_name"), std::string::npos) << line;
}

// A document's site chooses its own paths: the navigation lines quote them bounded, as any
// page text, a short one as it stands.
TEST_F(UserConsentPageTest, NavigationLinesQuoteThePagesAddressWithinBounds) {
  auto page = show(consent("c-terms", true));
  auto view = viewOf(*page);
  ASSERT_TRUE(view);
  const auto linesOf = [&](const std::string& url, const std::string& failure) {
    view->finishLoad(url);
    logger->clear();
    view->finishLoad(url);
    page->didReceiveServerRedirectForProvisionalNavigation(*view);
    view->finishLoad(url, "", *platform::makeWebError(platform::WebErrorDomain::Network, -1003, failure));
    std::vector<std::string> lines;
    for (const auto& line : logger->lines()) {
      if (line.find("https://legal.ztk.test/") != std::string::npos) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::string at = "https://legal.ztk.test/terms/3";
  EXPECT_EQ(linesOf(at + "?lang=en", "host not found"),
            (std::vector<std::string>{
                "Navigated to " + at, "Navigating (provisional) redirected to " + at,
                "Navigating (provisional) to " + at, "Navigating (provisional) to " + at, "Navigating to " + at,
                "Navigation (provisional) failed to " + at + " with error -1003 host not found"}));

  const std::string path = "https://legal.ztk.test/" + std::string(60000, 't');
  const auto lines = linesOf(path, "Could not connect to " + path);
  EXPECT_EQ(lines.size(), 6u);
  const std::size_t bound = 2 * (WebViewTelemetryJSI::kMaxLoggedTextBytes + 8) + 80;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), bound) << line.substr(0, 80);
    EXPECT_NE(line.find("ttt..."), std::string::npos) << line.substr(0, 80);
  }
  dismissAll();
}

TEST(UserConsentPageUrl, TheAppNameIsAppendedAsTheLastQueryItem) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> appName;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"https://legal.ztk.test/terms/3", "Host App", "https://legal.ztk.test/terms/3?app_name=Host%20App"},
      {"https://l.ztk.test/t?v=3&lang=en", "A&b=c", "https://l.ztk.test/t?v=3&lang=en&app_name=A%26b%3Dc"},
      {"https://l.ztk.test/t#top", "X", "https://l.ztk.test/t?app_name=X#top"},
      {"http://l.ztk.test/t", std::nullopt, "http://l.ztk.test/t?app_name"},
      {"https://l.ztk.test/t", "Über", "https://l.ztk.test/t?app_name=%C3%9Cber"},
      {"javascript:alert(1)", "X", std::nullopt},
      {"file:///etc/passwd", "X", std::nullopt},
      {"not a url", "X", std::nullopt},
      {std::nullopt, "X", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserConsentPageViewController::urlWithAppName(c.url, c.appName), c.expected) << c.url.value_or("none");
  }
}

TEST(UserConsentPageJson, TitlesAndInsetsAreWrittenForTheScriptCall) {
  EXPECT_EQ(UserConsentPageViewController::jsonQuoteString(std::string("Say \"hi\"\n</script>")),
            R"("Say \"hi\"\n</script>")");
  EXPECT_EQ(UserConsentPageViewController::jsonQuoteString(std::nullopt), R"("")");
  struct Case {
    double bottom;
    const char* json;
  };
  const std::vector<Case> cases = {
      {0, R"({"left":0,"top":0,"right":0,"bottom":0})"},
      {34, R"({"left":0,"top":0,"right":0,"bottom":34})"},
      {12.5, R"({"left":0,"top":0,"right":0,"bottom":12.5})"},
      {std::nan(""), R"({"left":0,"top":0,"right":0,"bottom":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserConsentPageViewController::insetsToJson(Insets{20, 5, c.bottom, 5}), c.json) << c.bottom;
  }
}

TEST_F(UserConsentPageTest, WithoutADisplayNameTheBundleNameAndWithNeitherNoValue) {
  struct Case {
    Json info;
    const char* query;
    const char* argument;
  };
  const std::vector<Case> cases = {
      {{{"CFBundleName", "Bundle"}}, "?app_name=Bundle", R"(("Bundle", )"},
      {Json::object(), "?app_name", R"(("", )"},
  };
  for (const auto& c : cases) {
    platform::HostBundle::shared().setInfoDictionary(c.info);
    auto page = show(consent("c-news", false));
    EXPECT_EQ(page->mainUrl(), std::string("https://legal.ztk.test/c-news") + c.query);
    load(*page);
    EXPECT_NE(scripts(*page).back().find(c.argument), std::string::npos) << scripts(*page).back();
    dismissAll();
  }
}

// The page's requests in order, then what the back-end got and the container heard.
struct AnswerCase {
  const char* name;
  std::vector<std::string> requests;  // "back" taps the back button
  const char* path;                   // the answer's action at the back-end
  std::optional<bool> reported;
  const char* action;  // "consent.action" of the span
  const char* canceled;
  std::vector<std::string> unanswered{};  // handles of requests that get no reply
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UserConsentPageAnswers : public UserConsentPageTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UserConsentPageAnswers, GoToTheBackEndAndThenToTheContainer) {
  const auto& c = GetParam();
  auto page = show(consent("c-terms", true), 3);
  load(*page);
  int handle = 0;
  for (const auto& request : c.requests) {
    if (request == "back") {
      page->onBack();
    } else {
      ASSERT_TRUE(send(*page, request, nullptr, "h" + std::to_string(handle++)));
    }
  }
  ASSERT_TRUE(reported());
  EXPECT_EQ(delegate->results, (std::vector<RecordingDelegate::Result>{{"c-terms", 3, c.reported}}));
  EXPECT_EQ(posts("c-terms", c.path), 1u);
  EXPECT_EQ(backend.requests("POST", "/v1/legal/consents/*").size(), 1u);
  // Every request is answered, except a "close" while the answer is being sent.
  for (int i = 0; i < handle; ++i) {
    const std::string h = "h" + std::to_string(i);
    if (std::find(c.unanswered.begin(), c.unanswered.end(), h) != c.unanswered.end()) continue;
    ASSERT_TRUE(pumpUntil([&] { return evaluated(*page, replyTo(h)); })) << h;
  }
  for (const auto& h : c.unanswered) EXPECT_FALSE(evaluated(*page, replyTo(h))) << h;
  EXPECT_TRUE(page->view()->find("consentLoadingOverlay")->isVisibleInTree()) << "stays until the page goes";

  const auto spans = spansNamed("consents.fragment");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "consent.action"), c.action);
  EXPECT_EQ(attribute(spans[0], "user.canceled"), c.canceled);
  EXPECT_TRUE(spans[0].status().isOk());
  const auto parent = spansNamed("update_legal_consent").at(0).parentSpanId();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->rawValue(), spans[0].spanId().rawValue()) << "the answer is sent under the page's span";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UserConsentPageAnswers,
    ::testing::Values(AnswerCase{"CloseAlone", {"close"}, "revoke", false, "declined", "0"},
                      AnswerCase{"AcceptThenClose", {"accept", "close"}, "grant", true, "accepted", "0"},
                      AnswerCase{"DeclineThenClose", {"decline", "close"}, "revoke", false, "declined", "0"},
                      AnswerCase{
                          "TheLastAnswerCounts", {"accept", "decline", "close"}, "revoke", false, "declined", "0"},
                      AnswerCase{"Back", {"back"}, "snooze", std::nullopt, "canceled", "1"},
                      AnswerCase{"AnAcceptAfterBackChangesNothing",
                                 {"back", "accept", "close"},
                                 "snooze",
                                 std::nullopt,
                                 "canceled",
                                 "1",
                                 {"h1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserConsentPageTest, ASecondCloseIsNotAnsweredAndBackThenDoesNothing) {
  auto page = show(consent("c-terms", true));
  load(*page);
  ASSERT_TRUE(send(*page, "accept", nullptr, "a"));
  ASSERT_TRUE(send(*page, "close", nullptr, "first"));
  ASSERT_TRUE(send(*page, "close", nullptr, "second"));
  page->onBack();
  ASSERT_TRUE(reported());
  ASSERT_TRUE(pumpUntil([&] { return evaluated(*page, replyTo("first")); }));
  pumpPending();
  EXPECT_FALSE(evaluated(*page, replyTo("second")));
  EXPECT_EQ(backend.requests("POST", "/v1/legal/consents/*").size(), 1u);
  EXPECT_EQ(delegate->results.size(), 1u);
}

struct RetryCase {
  const char* name;
  std::vector<std::size_t> choices;  // alert actions chosen, in order (0 Cancel, 1 Retry)
  int failures;                      // grant requests that fail
  std::optional<bool> reported;
  std::size_t grants;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class UserConsentPageRetry : public UserConsentPageTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(UserConsentPageRetry, AFailedAcceptanceAsksAndOnlyAcceptanceAsks) {
  const auto& c = GetParam();
  auto page = show(consent("c-terms", true));
  load(*page);
  failNext("c-terms", "grant", c.failures);
  send(*page, "accept");
  send(*page, "close");
  for (std::size_t choice : c.choices) {
    ASSERT_TRUE(pumpUntil([&] { return ui->shownAlert() != nullptr; }));
    auto alert = ui->shownAlert();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Oops! Something went wrong.");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "Cancel");
    EXPECT_EQ(alert->actions()[0].style, platform::ui::AlertController::ActionStyle::Cancel);
    EXPECT_EQ(alert->actions()[1].title, "Retry");
    EXPECT_TRUE(delegate->results.empty()) << "nothing reported while the user decides";
    alert->choose(choice);
  }
  ASSERT_TRUE(reported());
  EXPECT_EQ(delegate->results[0].accepted, c.reported);
  EXPECT_EQ(posts("c-terms", "grant"), c.grants);
  pumpPending();
  EXPECT_EQ(ui->shownAlert(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Retry, UserConsentPageRetry,
                         ::testing::Values(RetryCase{"RetrySucceeds", {1}, 1, true, 2},
                                           RetryCase{"RetryFailsThenCancel", {1, 0}, 2, std::nullopt, 2},
                                           RetryCase{"Cancel", {0}, 1, std::nullopt, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserConsentPageTest, AFailedDeclineOrSnoozeClosesAllTheSame) {
  struct Case {
    const char* action;
    bool back;
    std::optional<bool> reported;
  };
  for (const auto& c : {Case{"revoke", false, false}, Case{"snooze", true, std::nullopt}}) {
    delegate->results.clear();
    failNext("c-news", c.action);
    auto page = show(consent("c-news", false));
    load(*page);
    if (c.back) {
      page->onBack();
    } else {
      send(*page, "decline");
      send(*page, "close");
    }
    ASSERT_TRUE(reported()) << c.action;
    EXPECT_EQ(delegate->results[0].accepted, c.reported);
    EXPECT_EQ(ui->shownAlert(), nullptr);
    dismissAll();
  }
}

TEST_F(UserConsentPageTest, OnlyHttpAndHttpsLinksReachTheOpener) {
  struct Case {
    Json data;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://legal.ztk.test/full", true},
      {"http://legal.ztk.test/full", true},
      {"javascript:alert(document.cookie)", false},
      {"file:///etc/passwd", false},
      {"tel:+15550100", false},
      {"ztkhost://settings", false},
      {"https://legal.ztk.test/a b", false},
      {42, false},
  };
  auto page = show(consent("c-news", false));
  load(*page);
  int handle = 0;
  for (const auto& c : cases) {
    const auto opened = ui->openedURLs.size();
    const std::string h = "o" + std::to_string(handle++);
    ASSERT_TRUE(send(*page, "openUrl", c.data, h));
    ASSERT_TRUE(pumpUntil([&] { return evaluated(*page, replyTo(h)); })) << c.data;
    EXPECT_EQ(ui->openedURLs.size(), opened + (c.opens ? 1 : 0)) << c.data;
    if (c.opens) {
      EXPECT_EQ(ui->openedURLs.back(), c.data.get<std::string>());
    }
  }
  EXPECT_TRUE(ui->refusedURLs.empty()) << "nothing else is even offered to the opener";
  dismissAll();
  page.reset();
  const auto spans = spansNamed("consents.fragment");
  ASSERT_EQ(spans.size(), 1u);
  std::vector<std::string> urls;
  for (const auto& event : spans[0].events()) {
    if (event.name() == "consent.js.open_url") urls.push_back(event.attributes().at("url").description());
  }
  ASSERT_EQ(urls.size(), cases.size());
  EXPECT_EQ(urls.back(), "") << "a URL that is not text is logged empty";
}

TEST_F(UserConsentPageTest, OnlyTheDocumentsSiteIsHeard) {
  // The first load lands elsewhere (a redirect of the back-end's link): that site is heard too.
  auto page = show(consent("c-terms", true));
  viewOf(*page)->finishLoad("https://cdn.legal.ztk.test/terms?x=1");
  EXPECT_NE(
      scripts(*page).back().find(
          R"(if (!(location.origin === "https://legal.ztk.test" || location.origin === "https://cdn.legal.ztk.test")) return;)"),
      std::string::npos)
      << "the page call runs in documents of both sites only";
  struct Case {
    std::string frameUrl;
    bool heard;
  };
  const std::vector<Case> cases = {
      {"https://legal.ztk.test/other-page", true}, {"https://cdn.legal.ztk.test/elsewhere", true},
      {"http://legal.ztk.test/c-terms", false},    {"https://legal.ztk.test:8443/c-terms", false},
      {"https://evil.ztk.test/c-terms", false},    {"about:blank", false},
  };
  int handle = 0;
  for (const auto& c : cases) {
    const std::string h = "t" + std::to_string(handle++);
    const auto titles = delegate->titles.size();
    send(*page, "setTitle", "From " + c.frameUrl, h, c.frameUrl);
    // A message that is heard is answered through the global queue; one that is not is
    // dropped on its arrival, inside send().
    if (c.heard) {
      EXPECT_TRUE(pumpUntil([&] { return evaluated(*page, replyTo(h)); })) << c.frameUrl;
    }
    EXPECT_EQ(evaluated(*page, replyTo(h)), c.heard) << c.frameUrl;
    EXPECT_EQ(delegate->titles.size(), titles + (c.heard ? 1 : 0)) << c.frameUrl;
  }
  ASSERT_EQ(delegate->titles.size(), 2u);
  EXPECT_EQ(delegate->titles[0], "From https://legal.ztk.test/other-page");

  // A later navigation to another site cannot answer for the user.
  viewOf(*page)->finishLoad("https://evil.ztk.test/");
  send(*page, "accept");
  send(*page, "close");
  pumpPending();
  EXPECT_FALSE(page->updatingLegalConsentStatus());
  EXPECT_TRUE(backend.requests("POST", "/v1/legal/consents/*").empty());
}

TEST_F(UserConsentPageTest, TitlesAndInsetsReachTheirReaders) {
  auto page = show(consent("c-terms", true));
  load(*page);
  send(*page, "setTitle", "Updated terms");
  send(*page, "setTitle", 5);
  EXPECT_EQ(delegate->titles, (std::vector<std::optional<std::string>>{"Updated terms", std::nullopt}));

  ui.window()->setSafeAreaInsets({44, 0, 34, 0});
  EXPECT_TRUE(
      evaluated(*page, R"(if (window.kvrucli) window.kvrucli._setInsets({"left":0,"top":0,"right":0,"bottom":34});)"));
  EXPECT_EQ(page->insets(), (Insets{44, 0, 34, 0}));
  load(*page);
  EXPECT_NE(scripts(*page).back().find(R"({"left":0,"top":0,"right":0,"bottom":34}, "Title of c-terms"); })();)"),
            std::string::npos)
      << "the next call carries the new insets";

  // A page made while the window already has an unsafe edge starts with it.
  dismissAll();
  auto second = show(consent("c-news", false));
  EXPECT_EQ(second->insets(), (Insets{44, 0, 34, 0}));
}

}  // namespace
}  // namespace ztk::detail
