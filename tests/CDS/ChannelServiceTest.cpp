// Profile selection against the local back-end: the automatic choice per mode (as a table),
// the stored PIN of a relink checked by the back-end, and the back-end's failures with the
// alerts the user has to close first (as a table).
#include <gtest/gtest.h>

#include "Common/BundleResources.h"
#include "Services/CDS/ChannelService.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using platform::ui::ViewController;

Json profile(const std::string& id, const std::string& name, bool pin = false, bool kids = false) {
  return Json{{"ID", id},           {"Name", name},          {"ImageID", "img-" + id},
              {"IsDefault", false}, {"IsPinProtected", pin}, {"IsKids", kids}};
}

std::shared_ptr<ChannelProfile> preferred(std::optional<std::string> id, std::optional<std::string> name) {
  auto p = std::make_shared<ChannelProfile>();
  p->ID = std::move(id);
  p->Name = std::move(name);
  return p;
}

std::string localized(const char* key) { return BundleResources::getLocalizedString(key).value_or(""); }

class ChannelServiceTest : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    platform::MainQueue::shared().bindToCurrentThread();
    ui.window()->rootViewController()->present(screen, false, nullptr);
    test::pumpPending();
  }

  // The "flix" account with these profiles and PINs.
  void setProfiles(Json profiles, Json pins = Json::object()) {
    auto accounts = backend.fixture("accounts");
    accounts["flix"]["Profiles"] = std::move(profiles);
    accounts["flix"]["Pins"] = std::move(pins);
    backend.setFixture("accounts", accounts);
  }

  std::shared_ptr<ChannelLoginInfo> signedIn() {
    auto info = std::make_shared<ChannelLoginInfo>();
    info->ID = "flix";
    info->Username = "anna@example.test";
    info->Password = "harbour-1";
    info->ValidationSuccessful = true;
    info->RequiresValidation = false;
    return info;
  }

  // Starts a selection; the caller pumps and reads `answered`.
  struct Answer {
    int calls = 0;
    std::shared_ptr<ChannelProfileSelectionResult> result;
    ErrorPtr error;
  };
  std::shared_ptr<Answer> start(const std::shared_ptr<ChannelLoginInfo>& info, std::int64_t mode,
                                std::shared_ptr<ViewController> on) {
    auto answer = std::make_shared<Answer>();
    service.getProfilesForSelection(on, nullptr, "flix", LocalBackend::channelBase(0), info, mode, nullptr,
                                    [answer](std::shared_ptr<ChannelProfileSelectionResult> result, ErrorPtr error) {
                                      ++answer->calls;
                                      answer->result = std::move(result);
                                      answer->error = std::move(error);
                                    });
    return answer;
  }
  std::shared_ptr<Answer> select(const std::shared_ptr<ChannelLoginInfo>& info, std::int64_t mode) {
    auto answer = start(info, mode, screen);
    EXPECT_TRUE(test::pumpUntil([&] { return answer->calls > 0 || ui->shownAlert(); }));
    test::pumpPending();
    return answer;
  }

  test::ScopedRecordingUI ui;
  std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
  ChannelService service{client};
};

std::vector<std::string> idsOf(const std::optional<ChannelService::ProfileList>& list) {
  std::vector<std::string> ids;
  if (list) {
    for (const auto& p : *list) ids.push_back(p->ID.value_or("-"));
  }
  return ids;
}

TEST_F(ChannelServiceTest, ChoosesAProfileOnlyWhereTheModeAllows) {
  struct Case {
    const char* what;
    std::int64_t mode;
    Json profiles;
    std::shared_ptr<ChannelProfile> preferred;
    const char* chosen;  // null: the list is offered
  };
  const Case cases[] = {
      {"link, one adult profile", 0, Json::array({profile("a", "Anna")}), nullptr, "a"},
      {"link, one PIN profile", 0, Json::array({profile("a", "Anna", true)}), nullptr, nullptr},
      {"link, one kids profile", 0, Json::array({profile("k", "Kids", false, true)}), nullptr, nullptr},
      {"link, two profiles", 0, Json::array({profile("a", "Anna"), profile("b", "Ben")}), nullptr, nullptr},
      {"manage, one profile", 1, Json::array({profile("a", "Anna")}), nullptr, nullptr},
      {"unknown mode, one profile", 7, Json::array({profile("a", "Anna")}), nullptr, nullptr},
      {"relink, no preferred profile", 2, Json::array({profile("a", "Anna")}), nullptr, nullptr},
      {"relink, preferred by ID", 2, Json::array({profile("a", "Anna"), profile("b", "Ben")}), preferred("b", "Old"),
       "b"},
      {"relink, empty ID found by name", 2, Json::array({profile("a", "Anna"), profile("b", "Ben")}),
       preferred("", "Anna"), "a"},
      {"relink, the last match wins", 2, Json::array({profile("a", "Anna"), profile("b", "Ben")}),
       preferred("a", "Ben"), "b"},
      {"relink, preferred is gone", 2, Json::array({profile("a", "Anna")}), preferred("z", "Zed"), nullptr},
      {"relink, preferred is a kids profile", 2, Json::array({profile("k", "Kids", false, true)}),
       preferred("k", "Kids"), nullptr},
  };
  for (const auto& c : cases) {
    setProfiles(c.profiles);
    auto info = signedIn();
    info->PIN = "stale";
    info->PreferredProfile = c.preferred;
    auto answer = select(info, c.mode);
    ASSERT_EQ(answer->calls, 1) << c.what;
    ASSERT_FALSE(answer->error) << c.what;
    ASSERT_TRUE(answer->result) << c.what;
    if (c.chosen) {
      ASSERT_TRUE(answer->result->autoSelectedProfile) << c.what;
      EXPECT_FALSE(answer->result->profiles) << c.what;
      EXPECT_EQ(answer->result->autoSelectedProfile->ID, c.chosen) << c.what;
      EXPECT_EQ(info->PreferredProfile, answer->result->autoSelectedProfile) << c.what;
      EXPECT_EQ(info->ProfileID, c.chosen) << c.what;
      EXPECT_FALSE(info->PIN) << c.what << ": an unprotected profile has no PIN";
    } else {
      EXPECT_FALSE(answer->result->autoSelectedProfile) << c.what;
      EXPECT_EQ(idsOf(answer->result->profiles).size(), c.profiles.size()) << c.what << ": the whole list, in order";
      EXPECT_EQ(info->PIN, "stale") << c.what << ": the login info is left alone";
      EXPECT_EQ(info->PreferredProfile, c.preferred) << c.what;
    }
    EXPECT_FALSE(ui->shownAlert()) << c.what;
  }
}

TEST_F(ChannelServiceTest, ARelinkChecksTheStoredPinWithTheBackEnd) {
  if (!LocalBackend::canDecryptBodies()) GTEST_SKIP() << "the back-end cannot read PINs in this build";
  setProfiles(Json::array({profile("a", "Anna"), profile("k", "Locked", true)}), Json{{"k", "1234"}});
  struct Case {
    const char* storedPin;
    bool accepted;
  };
  for (const Case c : {Case{"1234", true}, Case{"0000", false}}) {
    auto info = signedIn();
    info->PreferredProfile = preferred("k", "Locked");
    info->PIN = c.storedPin;
    info->CachedState = "before";
    backend.clearRequests();
    auto answer = select(info, ChannelService::kModeRelink);
    ASSERT_EQ(answer->calls, 1) << c.storedPin;
    EXPECT_FALSE(answer->error) << "a refused PIN is no error";
    ASSERT_TRUE(answer->result);
    EXPECT_EQ(backend.requests("POST", "/api/v10/settings/flix/credentials/profiles/validate").size(), 1u);
    if (c.accepted) {
      ASSERT_TRUE(answer->result->autoSelectedProfile);
      EXPECT_EQ(info->ProfileID, "k");
      EXPECT_EQ(info->PIN, "1234");
      EXPECT_EQ(info->CachedStateVersion, 1);
      EXPECT_NE(info->CachedState, "before") << "the check's new cached state is kept";
    } else {
      EXPECT_EQ(idsOf(answer->result->profiles), (std::vector<std::string>{"a", "k"}));
      EXPECT_EQ(info->PIN, "0000");
      EXPECT_EQ(info->CachedState, "before");
    }
  }
  for (const auto& line : logger->lines()) {
    EXPECT_EQ(line.find("1234"), std::string::npos) << "a PIN is never logged: " << line;
  }
}

TEST_F(ChannelServiceTest, FailuresEndWithAnErrorSomeAfterAnAlert) {
  struct Case {
    const char* what;
    int status;  // 0: answer the profiles fixture
    Json profiles;
    std::int64_t code;
    const char* alertMessageKey;  // null: no alert
  };
  const Case cases[] = {
      {"login refused", 437, {}, ErrorCodeServiceLoginFailed, nullptr},
      {"profiles failure", 436, {}, ErrorCodeUnknown, BRServiceProfilesErrorMessage},
      {"other status", 404, {}, ErrorCodeNetworkRequestFailed, nullptr},
      {"empty list", 0, Json::array(), ErrorCodeUnknown, BRNoProfilesErrorMessage},
      {"no record in the list", 0, Json::array({1, "x"}), ErrorCodeUnknown, BRNoProfilesErrorMessage},
  };
  for (const auto& c : cases) {
    setProfiles(c.profiles.is_null() ? Json::array({profile("a", "Anna")}) : c.profiles);
    if (c.status) backend.inject({"POST", "", "*/credentials/profiles", {c.status, {}, "", "text/plain"}});
    auto info = signedIn();
    auto answer = select(info, ChannelService::kModeLink);
    if (c.alertMessageKey) {
      auto alert = ui->shownAlert();
      ASSERT_TRUE(alert) << c.what;
      EXPECT_EQ(answer->calls, 0) << c.what << ": the answer waits for the user";
      EXPECT_EQ(alert->title(), localized(BRGenericErrorTitle)) << c.what;
      EXPECT_EQ(alert->message(), localized(c.alertMessageKey)) << c.what;
      ASSERT_EQ(alert->actions().size(), 1u) << c.what;
      EXPECT_EQ(alert->actions()[0].title, localized(BROkAction)) << c.what;
      alert->choose(0);
      ASSERT_TRUE(test::pumpUntil([&] { return answer->calls > 0; })) << c.what;
      test::pumpPending();
    } else {
      EXPECT_FALSE(ui->shownAlert()) << c.what;
    }
    ASSERT_EQ(answer->calls, 1) << c.what;
    EXPECT_FALSE(answer->result) << c.what;
    ASSERT_TRUE(answer->error) << c.what;
    EXPECT_EQ(answer->error->code(), c.code) << c.what;
    const bool loggedOut = c.code == ErrorCodeServiceLoginFailed;
    EXPECT_EQ(info->ValidationSuccessful, !loggedOut) << c.what;
    EXPECT_EQ(info->RequiresValidation, loggedOut) << c.what;
  }
}

TEST_F(ChannelServiceTest, WithoutAScreenForTheAlertTheAnswerDoesNotWait) {
  setProfiles(Json::array());
  struct Case {
    const char* what;
    bool screenGone;
  };
  for (const Case c : {Case{"the screen is gone", true}, Case{"the screen presents another one", false}}) {
    auto on = std::make_shared<ViewController>();
    std::shared_ptr<ViewController> blocker;
    if (c.screenGone) {
      on.reset();
    } else {
      ui.window()->rootViewController()->presentedViewController()->present(on, false, nullptr);
      test::pumpPending();
      blocker = std::make_shared<ViewController>();
      on->present(blocker, false, nullptr);
      test::pumpPending();
    }
    auto answer = start(signedIn(), ChannelService::kModeLink, on);
    ASSERT_TRUE(test::pumpUntil([&] { return answer->calls > 0; })) << c.what;
    EXPECT_EQ(answer->error ? answer->error->code() : 0, ErrorCodeUnknown) << c.what;
    EXPECT_TRUE(!on || on->presentedViewController() == blocker) << c.what;
    if (on) {
      on->dismiss(false, nullptr);
      test::pumpPending();
    }
  }
}

TEST_F(ChannelServiceTest, ALoginInfoIsRequired) {
  auto answer = start(nullptr, ChannelService::kModeLink, screen);
  EXPECT_EQ(answer->calls, 0) << "never inside the call";
  ASSERT_TRUE(test::pumpUntil([&] { return answer->calls > 0; }));
  EXPECT_EQ(answer->error ? answer->error->code() : 0, ErrorCodeInvalidArgument);
  EXPECT_TRUE(backend.requests("POST", "*/credentials/profiles").empty());
}

}  // namespace
}  // namespace ztk::detail
