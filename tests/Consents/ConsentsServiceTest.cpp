// Legal consents against the local back-end: the cache's lifetimes and identity, required
// consents, answers and their spans, failures.
#include <gtest/gtest.h>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Net/UrlError.h"
#include "Services/Consents/ConsentsService.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using ConsentListPtr = ConsentsService::ConsentListPtr;
using std::chrono::seconds;

class ConsentsServiceTest : public test::BackendFixture {
 protected:
  std::tuple<ConsentListPtr, ErrorPtr> fetch() {
    return await<ConsentListPtr, ErrorPtr>([&](auto done) { service.getLegalConsents(nullptr, nullptr, done); });
  }
  std::size_t fetches() { return backend.requests("GET", "/v1/legal/consents").size(); }
  bool answer(std::optional<bool> accepted, const std::string& id = "c-terms") {
    auto consent = std::make_shared<LegalConsent>();
    consent->id = id;
    auto [recorded] =
        await<bool>([&](auto done) { service.updateLegalConsentStatus(nullptr, consent, accepted, nullptr, done); });
    return recorded;
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  ConsentsService service{client, telemetry, clock};
};

TEST_F(ConsentsServiceTest, PendingConsentsAreKeptAMinuteAndAnEmptyListADay) {
  auto [first, firstError] = fetch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2u);
  clock->advance(seconds(59));
  auto [second, secondError] = fetch();
  auto [third, thirdError] = fetch();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(second, third) << "the cache's own list";
  EXPECT_EQ(second->size(), 2u);
  clock->advance(seconds(1));
  fetch();
  EXPECT_EQ(fetches(), 2u) << "stale at 60 s";

  backend.setFixture("legal-consents", Json::array());
  clock->advance(seconds(60));
  auto [empty, emptyError] = fetch();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  clock->advance(seconds(86399));
  fetch();
  EXPECT_EQ(fetches(), 3u) << "an empty list lasts a day";
  clock->advance(seconds(1));
  fetch();
  EXPECT_EQ(fetches(), 4u);

  const auto spans = spansNamed("fetch_legal_consents");
  ASSERT_EQ(spans.size(), 4u) << "cached answers open no span";
  EXPECT_EQ(attribute(spans[0], "consents.count"), "2");
  EXPECT_EQ(attribute(spans[3], "consents.count"), "0");
  EXPECT_TRUE(spans[0].status().isOk());
}

TEST_F(ConsentsServiceTest, AnswersUseTheirActionAndDropTheCache) {
  struct Case {
    std::optional<bool> accepted;
    const char* path;
    const char* action;
  };
  const Case cases[] = {{std::nullopt, "/v1/legal/consents/c-news/snooze", "canceled"},
                        {true, "/v1/legal/consents/c-terms/grant", "accepted"},
                        {false, "/v1/legal/consents/c-news/revoke", "declined"}};
  for (const auto& c : cases) {
    fetch();
    const auto before = fetches();
    const std::string id = std::string(c.path).find("c-news") != std::string::npos ? "c-news" : "c-terms";
    EXPECT_TRUE(answer(c.accepted, id)) << c.action;
    EXPECT_EQ(backend.requests("POST", c.path).size(), 1u) << c.action;
    fetch();
    EXPECT_EQ(fetches(), before + 1) << "the next fetch asks the back-end";
  }
  const auto spans = spansNamed("update_legal_consent");
  ASSERT_EQ(spans.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(attribute(spans[i], "consent.action"), cases[i].action);
    EXPECT_TRUE(spans[i].status().isOk());
  }
  EXPECT_EQ(attribute(spans[1], "consent.id"), "c-terms");
}

TEST_F(ConsentsServiceTest, RequiredConsentsAreMandatoryAndNotGranted) {
  auto required = [&] {
    return await<bool, ErrorPtr>([&](auto done) { service.hasRequiredConsents(nullptr, nullptr, done); });
  };
  auto [pending, pendingError] = required();
  EXPECT_TRUE(pending);
  EXPECT_EQ(pendingError, nullptr);

  ASSERT_TRUE(answer(true));  // grants the mandatory terms, drops the cache
  auto [granted, grantedError] = required();
  EXPECT_FALSE(granted) << "only the optional newsletter is left";

  clock->advance(seconds(60));
  backend.inject({"GET", "", "/v1/legal/consents", {410, {}, "", "text/plain"}});
  auto [failed, failedError] = required();
  EXPECT_FALSE(failed);
  EXPECT_EQ(codeOf(failedError), ErrorCodeSDKVersionNotSupported);
}

// Known fault: a list of a million empty records, 3 MB of text, was decoded and kept.
TEST_F(ConsentsServiceTest, AListLargerThanAnAnswerMayHoldIsRefusedAndNotCached) {
  std::string data = "{}";
  for (std::size_t i = 0; i < RestService::kMaximumAnswerListLength; ++i) data += ",{}";
  backend.inject({"GET", "", "/v1/legal/consents", {200, {}, R"({"data":[)" + data + "]}", "application/json"}});
  auto [list, error] = fetch();
  EXPECT_FALSE(list);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), platform::UrlErrorDomain);
  EXPECT_EQ(error->code(), platform::UrlErrorDataLengthExceedsMaximum);
  auto [again, againError] = fetch();
  EXPECT_EQ(againError, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(fetches(), 2u) << "nothing of the refused answer was cached";
}

TEST_F(ConsentsServiceTest, FailuresLeaveTheCacheAndEndTheirSpansWithTheError) {
  auto [good, goodError] = fetch();
  clock->advance(seconds(60));
  backend.inject({"GET", "", "/v1/legal/consents", {500, {}, "", "text/plain"}, 2});
  auto [failed, failedError] = fetch();
  EXPECT_FALSE(failed);
  EXPECT_EQ(codeOf(failedError), ErrorCodeNetworkRequestFailed);
  fetch();
  EXPECT_EQ(fetches(), 4u) << "the stale cache stays stale: the next call asks again";

  backend.inject({"POST", "", "/v1/legal/consents/*", {500, {}, "", "text/plain"}, 2});
  EXPECT_FALSE(answer(true));
  fetch();
  EXPECT_EQ(fetches(), 5u) << "dropped before a failed answer too";
  EXPECT_FALSE(answer(true, "c-unknown")) << "the back-end does not know it";

  const auto fetchSpans = spansNamed("fetch_legal_consents");
  ASSERT_EQ(fetchSpans.size(), 4u);
  EXPECT_TRUE(fetchSpans[1].status().isError());
  EXPECT_EQ(fetchSpans[1].events().size(), 1u);
  const auto updateSpans = spansNamed("update_legal_consent");
  ASSERT_EQ(updateSpans.size(), 2u);
  EXPECT_TRUE(updateSpans[0].status().isError());
  EXPECT_TRUE(logger->contains("Fetch legal consents error - "));
  EXPECT_TRUE(logger->contains("Update legal consent c-terms action accepted error "));
}

}  // namespace
}  // namespace ztk::detail
