// The consent container over the doubles: the walk through the pages for required and
// optional consents, its outcome after the dismissal, the navigation bar, and the ends that
// come without a walk.
#include <gtest/gtest.h>

#include "View/ConsentScreensFixture.h"
#include "View/UserConsentViewController.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/TicketProbe.h"

namespace ztk::detail {
namespace {

using platform::ui::NavigationController;
using test::pumpPending;
using test::pumpUntil;

struct ConsentRow {
  const char* id;
  bool mandatory;
  std::int64_t status;  // 1: already granted
};

struct WalkCase {
  const char* name;
  std::vector<ConsentRow> consents;
  std::vector<const char*> answers;  // per page shown: "accept", "decline" (each then "close") or "back"
  bool acceptedAll;
  bool acceptedAllRequired;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class UserConsentContainerTest : public test::ConsentScreensFixture {
 protected:
  struct Outcome {
    int calls = 0;
    bool acceptedAll = false;
    bool acceptedAllRequired = false;
    ErrorPtr error;
    bool dismissedFirst = false;
  };

  // Presents the container as the facade does: inside a navigation screen, full-screen.
  void present(const std::vector<ConsentRow>& rows) {
    Json records = Json::array();
    UserConsentViewController::ConsentList list;
    for (const auto& row : rows) {
      auto c = consent(row.id, row.mandatory, row.status);
      list.push_back(c);
      records.push_back(c->toDictionary());
    }
    backend.setFixture("legal-consents", records);
    auto root = ui.window()->rootViewController();
    container = std::make_shared<UserConsentViewController>(
        list, nullptr, ticket,
        [this](bool all, bool required, ErrorPtr error) {
          ++outcome.calls;
          outcome.acceptedAll = all;
          outcome.acceptedAllRequired = required;
          outcome.error = std::move(error);
          outcome.dismissedFirst = ui.window()->rootViewController()->presentedViewController() == nullptr;
        },
        consents, telemetry);
    navigation = std::make_shared<NavigationController>(container);
    root->present(navigation, true, nullptr);
    pumpPending();
  }

  // Answers the page on screen and waits until the next page shows or the walk ends.
  void answer(const std::string& how) {
    auto page = container->currentConsentPage();
    ASSERT_TRUE(page);
    load(*page);
    if (how == "back") {
      navigation->leftButton()->tap();
    } else {
      ASSERT_TRUE(send(*page, how));
      ASSERT_TRUE(send(*page, "close"));
    }
    ASSERT_TRUE(pumpUntil([&] { return container->currentConsentPage() != page || outcome.calls > 0; })) << how;
  }

  // A walk left unfinished ends when its screen goes: that must happen, and its completion
  // run, while this fixture (which the completion writes to) still exists.
  void TearDown() override {
    if (auto root = ui.window()->rootViewController(); root && root->presentedViewController()) {
      root->dismiss(false, nullptr);
    }
    navigation.reset();
    container.reset();
    ASSERT_TRUE(pumpUntil([&] { return ui.window()->rootViewController()->presentedViewController() == nullptr; }));
    pumpPending();
    test::ConsentScreensFixture::TearDown();
  }

  std::shared_ptr<CancellationTicket> ticket = std::make_shared<CancellationTicket>();
  std::shared_ptr<UserConsentViewController> container;
  std::shared_ptr<NavigationController> navigation;
  Outcome outcome;
};

class UserConsentWalks : public UserConsentContainerTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(UserConsentWalks, StopAtTheFirstRequiredConsentLeftUnacceptedAndReportOnceAfterTheDismissal) {
  const auto& c = GetParam();
  present(c.consents);
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    ASSERT_EQ(outcome.calls, 0) << "the walk ended before page " << i;
    auto page = container->currentConsentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->legalConsentIndex(), static_cast<std::int64_t>(i));
    EXPECT_EQ(navigation->titleLabel()->text(), std::string("Title of ") + c.consents[i].id);
    answer(c.answers[i]);
  }
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls > 0; })) << "the walk did not end after the answers given";
  pumpPending();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.acceptedAll, c.acceptedAll);
  EXPECT_EQ(outcome.acceptedAllRequired, c.acceptedAllRequired);
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_TRUE(outcome.dismissedFirst);
  EXPECT_FALSE(ui->transitions.back().animated) << "dismissed without animation";

  // Each shown page recorded its answer; pages never shown recorded nothing.
  for (std::size_t i = 0; i < c.consents.size(); ++i) {
    const std::string id = c.consents[i].id;
    const std::size_t expected = i < c.answers.size() ? 1 : 0;
    EXPECT_EQ(backend.requests("POST", "/v1/legal/consents/" + id + "/*").size(), expected) << id;
  }
  const auto spans = spansNamed("consents.activity");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].status().isOk());
  EXPECT_EQ(attribute(spans[0], "consents.accepted_all"), c.acceptedAll ? "true" : "false");
  EXPECT_EQ(attribute(spans[0], "consents.accepted_all_required"), c.acceptedAllRequired ? "true" : "false");
  EXPECT_EQ(spansNamed("consents.fragment").size(), c.answers.size());
}

INSTANTIATE_TEST_SUITE_P(
    Walks, UserConsentWalks,
    ::testing::Values(
        WalkCase{"AllAccepted", {{"c-terms", true, 0}, {"c-news", false, 0}}, {"accept", "accept"}, true, true},
        WalkCase{"FirstRequiredDeclined", {{"c-terms", true, 0}, {"c-privacy", true, 0}}, {"decline"}, false, false},
        WalkCase{"RequiredLeftWithBack", {{"c-terms", true, 0}, {"c-news", false, 0}}, {"back"}, false, false},
        WalkCase{"OptionalDeclinedThenRequiredAccepted",
                 {{"c-news", false, 0}, {"c-terms", true, 0}},
                 {"decline", "accept"},
                 false,
                 true},
        WalkCase{"BackOnOptionalsSnoozesThemAndEndsOnTheLast",
                 {{"c-news", false, 0}, {"c-offers", false, 0}},
                 {"back", "back"},
                 false,
                 true},
        WalkCase{"AMandatoryConsentAlreadyGrantedIsNotRequired",
                 {{"c-terms", true, 1}, {"c-privacy", true, 0}},
                 {"decline", "accept"},
                 false,
                 true},
        WalkCase{"TheLastRequiredDeclinedAfterTheOthersAccepted",
                 {{"c-news", false, 0}, {"c-terms", true, 0}},
                 {"accept", "decline"},
                 false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserConsentContainerTest, TheBarIsSetUpAndAPagesTitleLastsUntilTheNextPage) {
  present({{"c-news", false, 0}, {"c-terms", true, 0}});
  EXPECT_EQ(navigation->leftButton()->symbol(), "chevron.left");
  EXPECT_EQ(navigation->navigationBar()->backgroundColor(), platform::ui::Color::rgb255(0, 0, 0));
  EXPECT_EQ(navigation->titleLabel()->textColor(), platform::ui::Color::rgb255(255, 255, 255));
  auto page = container->currentConsentPage();
  load(*page);
  ASSERT_TRUE(send(*page, "setTitle", "Our newsletter"));
  EXPECT_EQ(navigation->titleLabel()->text(), "Our newsletter");
  EXPECT_EQ(container->containerView()->subviews().size(), 1u);
  answer("decline");
  EXPECT_EQ(navigation->titleLabel()->text(), "Title of c-terms");
  EXPECT_EQ(container->containerView()->subviews().size(), 1u) << "the first page's view was replaced";
  EXPECT_EQ(container->children().size(), 1u);
}

TEST_F(UserConsentContainerTest, WithoutAWalkTheCallerStillHearsOnce) {
  // Nothing to ask.
  present({});
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls > 0; }));
  pumpPending();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.acceptedAll);
  EXPECT_TRUE(outcome.acceptedAllRequired);
  EXPECT_TRUE(outcome.dismissedFirst);

  // The host takes the screen away in the middle of the walk.
  outcome = {};
  present({{"c-news", false, 0}, {"c-terms", true, 0}});
  answer("accept");
  ui.window()->rootViewController()->dismiss(false, nullptr);
  pumpPending();
  container.reset();
  navigation.reset();
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls > 0; }));
  pumpPending();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.acceptedAll);
  EXPECT_FALSE(outcome.acceptedAllRequired) << "the required consent was never answered";
}

// The call's ticket ends the walk whatever the page waits for: its document, or the user
// at the retry alert of a failed acceptance, answered in the same turn.
TEST_F(UserConsentContainerTest, ACancelledTicketEndsTheWalkOnceWhateverThePageWaitsFor) {
  for (const bool retryAlert : {false, true}) {
    outcome = {};
    ticket = std::make_shared<CancellationTicket>();
    present({{"c-terms", true, 0}, {"c-news", false, 0}});
    std::shared_ptr<platform::ui::AlertController> alert;
    if (retryAlert) {
      auto page = container->currentConsentPage();
      load(*page);
      failNext("c-terms", "grant");
      ASSERT_TRUE(send(*page, "accept"));
      ASSERT_TRUE(send(*page, "close"));
      ASSERT_TRUE(pumpUntil([&] { return ui->shownAlert() != nullptr; }));
      alert = ui->shownAlert();
    }
    // The cancellation comes first; the user's Cancel follows in the same turn.
    test::cancelAndWaitUntilQueued(*ticket);
    if (alert) alert->choose(0);  // Cancel
    ASSERT_TRUE(pumpUntil([&] { return outcome.calls > 0; })) << retryAlert;
    pumpPending();
    EXPECT_EQ(outcome.calls, 1) << retryAlert;
    EXPECT_FALSE(outcome.acceptedAll);
    EXPECT_FALSE(outcome.acceptedAllRequired);
    EXPECT_EQ(outcome.error ? outcome.error->code() : 0, ErrorCodeOperationCanceled);
    EXPECT_TRUE(outcome.dismissedFirst);
    EXPECT_EQ(ui->shownAlert(), nullptr);
    EXPECT_EQ(test::RecordingUIBackend::topScreen(*ui.window()), ui.window()->rootViewController());
    navigation.reset();
    container.reset();
    pumpPending();
  }
  const auto spans = spansNamed("consents.activity");
  ASSERT_EQ(spans.size(), 2u);
  for (const auto& span : spans) EXPECT_TRUE(span.status().isError());
}

}  // namespace
}  // namespace ztk::detail
