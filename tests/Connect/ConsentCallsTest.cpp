// requiresUserConsent() and requestUserConsent() against the local back-end's consents,
// with a stand-in for the consent screen.
#include <gtest/gtest.h>

#include <future>

#include "Common/BundleResources.h"
#include "Connect/ConnectFixture.h"
#include "Connect/WindowConsentScreens.h"
#include "Services/Rest/RestBuildSettings.h"
#include "support/RecordingUI.h"
#include "support/ScriptedWebView.h"

namespace ztk::test {
namespace {

class ConsentCallsTest : public ConnectFixture {
 protected:
  std::pair<bool, ErrorPtr> check(Connect::TicketPtr ticket = nullptr) {
    auto [required, error] =
        await<bool, ErrorPtr>([&](auto done) { connect->requiresUserConsent(std::move(ticket), done); });
    return {required, error};
  }
  std::pair<bool, ErrorPtr> request(Connect::TicketPtr ticket = nullptr) {
    auto [accepted, error] =
        await<bool, ErrorPtr>([&](auto done) { connect->requestUserConsent(std::move(ticket), done); });
    return {accepted, error};
  }
  // Keeps only the consents with these ids.
  void pendingOnly(std::initializer_list<std::string> ids) {
    Json kept = Json::array();
    for (const auto& consent : fixtureConsents) {
      for (const auto& id : ids) {
        if (consent.value("id", "") == id) kept.push_back(consent);
      }
    }
    backend.setFixture("legal-consents", kept);
  }
  const Json fixtureConsents = backend.legalConsents();
};

TEST_F(ConsentCallsTest, TheCheckTellsWhetherARequiredConsentIsPending) {
  struct Case {
    std::initializer_list<std::string> pending;
    bool required;
  };
  for (const auto& c : {Case{{"c-terms", "c-news"}, true}, Case{{"c-news"}, false}, Case{{}, false}}) {
    pendingOnly(c.pending);
    clock->advance(std::chrono::hours(48));  // past the consents service's cache
    auto [required, error] = check();
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(lastOnMainQueue);
    EXPECT_EQ(required, c.required) << c.pending.size();
  }
  auto spans = spansNamed("requires_user_consent");
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(attribute(spans[0], "consents.required"), "true");
  EXPECT_TRUE(spans[0].status().isOk());
  EXPECT_EQ(attribute(spans[1], "consents.required"), "false");
}

// Known fault: the consents cache outlived a change of user. A list fetched for one user (an
// empty one is kept a day) was served to the next, whose required consent was never asked.
TEST_F(ConsentCallsTest, TheConsentsOfOneUserAreNeverServedToTheNext) {
  struct Case {
    const char* what;
    std::function<void(Connect&)> change;
  };
  const Case cases[] = {
      {"setUserTokens", [](Connect& c) { c.setUserTokens(std::string("access-2"), std::nullopt); }},
      {"clearUserData", [](Connect& c) { c.clearUserData(); }},
      // configure() applies the tokens every time, a new back-end domain with them.
      {"configure",
       [](Connect& c) {
         ConnectOptions options;
         options.setKey(std::string("app-key"));
         options.setAccessToken(std::string("access-1"));
         c.configure(options);
       }},
  };
  for (const auto& c : cases) {
    signIn();
    pendingOnly({});
    clock->advance(std::chrono::hours(48));  // past any list cached before
    ASSERT_FALSE(check().first) << c.what << ": nothing pending for the first user";
    pendingOnly({"c-terms"});
    c.change(*connect);
    awaitQueuedCalls();
    const auto asked = backend.requests("GET", "/v1/legal/consents*").size();
    EXPECT_TRUE(check().first) << c.what << ": the next user's required consent";
    EXPECT_EQ(backend.requests("GET", "/v1/legal/consents*").size(), asked + 1) << c.what;
  }
}

// An answer to a fetch that was in flight when the user changed is handed to its caller but
// kept out of the next user's cache.
TEST_F(ConsentCallsTest, AnAnswerInFlightDuringAChangeOfUserIsNotCached) {
  signIn();
  pendingOnly({});
  std::promise<void> release;
  backend.hold("GET", "/v1/legal/consents*", release.get_future().share());
  std::optional<std::pair<detail::ConsentsService::ConsentListPtr, ErrorPtr>> answered;
  consents.getLegalConsents(nullptr, nullptr, [&](detail::ConsentsService::ConsentListPtr list, ErrorPtr error) {
    answered.emplace(std::move(list), std::move(error));
  });
  ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 1; }));
  consents.reset();
  release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }));
  ASSERT_TRUE(answered->first) << "the caller still gets its answer";
  EXPECT_TRUE(answered->first->empty());

  pendingOnly({"c-terms"});
  EXPECT_TRUE(check().first) << "asked again, not served from the answer that came after the reset";
  EXPECT_EQ(backend.requests("GET", "/v1/legal/consents*").size(), 2u);
}

TEST_F(ConsentCallsTest, TheCheckReportsFailuresAndCancellation) {
  backend.inject({"GET", detail::settings::accountHost, "/v1/legal/consents*", {400, {}, "", "text/plain"}, 1});
  auto [required, error] = check();
  EXPECT_FALSE(required);
  EXPECT_EQ(codeOf(error), ErrorCodeNetworkRequestFailed);
  auto spans = spansNamed("requires_user_consent");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].status().isError());
  EXPECT_EQ(attribute(spans[0], "consents.required"), "<absent>");

  backend.clearRequests();
  auto before = std::make_shared<CancellationTicket>();
  before->cancel();
  EXPECT_EQ(codeOf(check(before).second), ErrorCodeOperationCanceled);
  EXPECT_TRUE(backend.requests().empty());

  std::promise<void> release;
  backend.hold("GET", "/v1/legal/consents*", release.get_future().share());
  auto during = std::make_shared<CancellationTicket>();
  auto [duringRequired, duringError] = await<bool, ErrorPtr>([&](auto done) {
    connect->requiresUserConsent(during, done);
    ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 1; }));
    during->cancel();
  });
  release.set_value();
  EXPECT_FALSE(duringRequired);
  EXPECT_EQ(codeOf(duringError), ErrorCodeOperationCanceled);
}

TEST_F(ConsentCallsTest, NothingPendingNeedsNoScreen) {
  pendingOnly({});
  auto [accepted, error] = request();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(consentScreens->shown.empty());
  auto spans = spansNamed("request_user_consent");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "consents.count"), "0");
  EXPECT_TRUE(spans[0].status().isOk());
}

TEST_F(ConsentCallsTest, WithoutAScreenToPresentOnTheRequestFails) {
  ScopedRecordingUI ui;
  ui->applicationKeyWindow = nullptr;
  ui->scenes.clear();
  consentScreens->hasWindow = false;
  auto [accepted, error] = request();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(codeOf(error), ErrorCodeInvalidViewContext);
  EXPECT_EQ(error->userInfoValue<std::string>(LocalizedFailureReasonKey),
            detail::BundleResources::localizedText(detail::BRInvalidViewContextNoWindowReason))
      << "the application shows no window";
  EXPECT_TRUE(spansNamed("request_user_consent")[0].status().isError());
}

TEST_F(ConsentCallsTest, TheScreensAnswerIsReported) {
  struct Case {
    const char* what;
    FakeConsentScreens::Answer answer;
    bool accepted;
    std::int64_t code;
    const char* status;  // "ok", "error" or "unset"
    const char* logged;
  };
  const Case cases[] = {
      {"all accepted", {true, true, nullptr}, true, 0, "ok", "Request user consent action: accept"},
      {"only optional ones declined", {false, true, nullptr}, true, 0, "ok", "Request user consent action: accept"},
      {"a required one declined", {false, false, nullptr}, false, 0, "unset", "Request user consent action: cancel"},
      {"the screen failed",
       {false, false, Errors::createError(ErrorCodeUnknown)},
       false,
       ErrorCodeUnknown,
       "error",
       "Request user consent error - "},
  };
  std::size_t i = 0;
  for (const auto& c : cases) {
    logger->clear();
    consentScreens->shown.clear();
    consentScreens->answer = c.answer;
    auto ticket = std::make_shared<CancellationTicket>();
    auto [accepted, error] = request(ticket);
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_EQ(codeOf(error), c.code) << c.what;
    ASSERT_EQ(consentScreens->shown.size(), 1u) << c.what;
    const auto& shown = consentScreens->shown[0];
    EXPECT_EQ(shown.consents.size(), 2u) << c.what << ": optional consents are shown too";
    EXPECT_EQ(shown.ticket, ticket) << c.what;
    auto spans = spansNamed("request_user_consent");
    ASSERT_EQ(spans.size(), ++i) << c.what;
    const auto& span = spans.back();
    EXPECT_EQ(shown.span->span()->context().spanId().hexString(), span.spanId().hexString())
        << c.what << ": the screen works under the call's span";
    EXPECT_EQ(span.status().name(), c.status) << c.what;
    EXPECT_EQ(attribute(span, "consents.count"), "2") << c.what;
    EXPECT_EQ(attribute(span, "consents.accepted_all_required"),
              c.answer.error ? "<absent>" : (c.answer.allRequiredAccepted ? "true" : "false"))
        << c.what;
    EXPECT_TRUE(logger->contains(c.logged)) << c.what;
  }
}

TEST_F(ConsentCallsTest, ARequestWaitsForTheUserAndHoldsBackTheCallsBehindIt) {
  std::vector<std::string> order;
  connect->requestUserConsent(nullptr, [&](bool accepted, ErrorPtr) { order.push_back(accepted ? "yes" : "no"); });
  connect->requiresUserConsent(nullptr, [&](bool, ErrorPtr) { order.push_back("check"); });
  ASSERT_TRUE(pumpUntil([&] { return !consentScreens->shown.empty(); }));
  pumpPending();
  EXPECT_TRUE(order.empty()) << "the check waits for the user's answer";
  consentScreens->shown[0].completion(true, true, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"yes", "check"}));
}

// The SDK's own consent container, over a window of the recording UI: the user leaves each
// page with the back button, which snoozes its consent.
TEST_F(ConsentCallsTest, TheConsentContainerRecordsTheAnswersAndReportsThem) {
  ScopedRecordingUI ui;
  ScopedScriptedWebEngine web;
  auto withContainer = services();
  withContainer.consentScreens = detail::WindowConsentScreens::withConsentContainer(consents, telemetry);
  auto sdk = detail::ConnectAccess::make(std::make_unique<detail::Facade>(withContainer));
  struct Case {
    std::initializer_list<std::string> pending;
    bool accepted;
    const char* snoozed;
  };
  for (const auto& c : {Case{{"c-news"}, true, "c-news"}, Case{{"c-terms", "c-news"}, false, "c-terms"}}) {
    pendingOnly(c.pending);
    clock->advance(std::chrono::hours(48));
    backend.clearRequests();
    auto [accepted, error] = await<bool, ErrorPtr>([&](auto done) {
      sdk->requestUserConsent(nullptr, done);
      std::shared_ptr<platform::ui::NavigationController> shown;
      ASSERT_TRUE(pumpUntil([&] {
        shown =
            std::dynamic_pointer_cast<platform::ui::NavigationController>(RecordingUIBackend::topScreen(*ui.window()));
        return shown != nullptr;
      }));
      EXPECT_EQ(shown->modalPresentationStyle(), platform::ui::ViewController::ModalPresentationStyle::FullScreen);
      shown->leftButton()->tap();
    });
    EXPECT_EQ(accepted, c.accepted) << c.snoozed;
    EXPECT_EQ(error, nullptr) << c.snoozed;
    EXPECT_EQ(backend.requests("POST", std::string("/v1/legal/consents/") + c.snoozed + "/snooze").size(), 1u);
    pumpPending();
    EXPECT_EQ(RecordingUIBackend::topScreen(*ui.window()), ui.window()->rootViewController()) << "dismissed";
  }
}

}  // namespace
}  // namespace ztk::test
