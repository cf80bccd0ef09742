// Profile selection against the local back-end and a service script run in JavaScriptCore:
// the automatic choice per mode (as a table), the stored PIN of a relink checked by the
// back-end or the script, the script's answers, and the failures with the alerts the user
// has to close first (as tables).
#include <gtest/gtest.h>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Model/ProviderCredentialsCachedState.h"
#include "Services/CDS/ChannelService.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "View/LocalSettingsControl.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"
#include "support/JsWebView.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using platform::ui::ViewController;

Json profile(const std::string& id, const std::string& name, bool pin = false, bool kids = false) {
  return Json{{"ID", id},           {"Name", name},          {"ImageID", "img-" + id},
              {"IsDefault", false}, {"IsPinProtected", pin}, {"IsKids", kids}};
}

// A profile whose `key` holds a value of another JSON type than its flag's.
Json withFlag(Json profile, const char* key, Json value) {
  profile[key] = std::move(value);
  return profile;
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
                                std::shared_ptr<ViewController> on,
                                const std::shared_ptr<LocalSettingsControl>& control = nullptr,
                                std::int64_t flags = 0) {
    auto answer = std::make_shared<Answer>();
    service.getProfilesForSelection(on, nullptr, "flix", LocalBackend::channelBase(0), info, mode, control, flags,
                                    nullptr,
                                    [answer](std::shared_ptr<ChannelProfileSelectionResult> result, ErrorPtr error) {
                                      ++answer->calls;
                                      answer->result = std::move(result);
                                      answer->error = std::move(error);
                                    });
    return answer;
  }
  std::shared_ptr<Answer> select(const std::shared_ptr<ChannelLoginInfo>& info, std::int64_t mode,
                                 const std::shared_ptr<LocalSettingsControl>& control = nullptr,
                                 std::int64_t flags = 0) {
    auto answer = start(info, mode, screen, control, flags);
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
      // Known fault: a flag that was not a JSON boolean or number read as false.
      {"link, one profile whose PIN flag is a text", 0,
       Json::array({withFlag(profile("a", "Anna"), "IsPinProtected", "true")}), nullptr, nullptr},
      {"link, one profile whose kids flag is null", 0, Json::array({withFlag(profile("a", "Anna"), "IsKids", nullptr)}),
       nullptr, nullptr},
      {"relink, preferred whose kids flag is a list", 2,
       Json::array({withFlag(profile("a", "Anna"), "IsKids", Json::array())}), preferred("a", "Anna"), nullptr},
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

// A service script whose answers the test sets in window.answers; it records its requests.
constexpr const char* kProfilesScript = R"JS(
window.requests = [];
window.answers = {};
window.local_settings = {
  getProfilesAsync: async function (r) {
    window.requests.push(['profiles', r]);
    if (window.answers.profiles === 'throw') throw new Error('profiles broke');
    return window.answers.profiles;
  },
  validateProfileAsync: async function (r) {
    window.requests.push(['pin', r]);
    if (window.answers.pin === 'throw') throw new Error('pin check broke');
    return r.credentials.pin === '4321' ? { status: 'Success', cached_state: { extra: { pin: 'checked' } } }
                                        : { status: 'ErrorIncorrectPin', cached_state: { extra: { pin: 'refused' } } };
  }
};
)JS";

class ChannelServiceScriptTest : public ChannelServiceTest {
 protected:
  void SetUp() override {
    ChannelServiceTest::SetUp();
    LocalSettingsControl::Dependencies dependencies;
    dependencies.telemetryService = &telemetry;
    dependencies.restClient = &client;
    dependencies.restSettings = &settings;
    dependencies.defaultUserAgent = "SdkAgent/1.0";
    dependencies.sessionHooks = backend.sessionHooks();
    control = std::make_shared<LocalSettingsControl>(std::move(dependencies));
    control->setupWebView("flix", 0, kProfilesScript, std::nullopt);
    page().evaluateNow("true");
  }
  void TearDown() override {
    control.reset();
    test::pumpPending();
    ChannelServiceTest::TearDown();
  }
  test::JsWebView& page() { return *std::static_pointer_cast<test::JsWebView>(control->webView()); }
  void answerProfiles(const std::string& answer) { page().evaluateNow("window.answers.profiles = " + answer); }
  // The extra values of the cached state now in the login info.
  static std::optional<StringMap> storedExtra(const ChannelLoginInfo& info) {
    EXPECT_EQ(info.CachedStateVersion, 1);
    auto state = CachedStateCryptor::decrypt(1, info.CachedState);
    return state ? state->Extra : std::nullopt;
  }

  test::ScopedJsWebEngine engine;
  std::shared_ptr<LocalSettingsControl> control;
};

TEST_F(ChannelServiceScriptTest, TheScriptListsTheProfilesAndBringsACachedState) {
  constexpr std::int64_t kGetProfiles = 4;
  struct Case {
    const char* what;
    const char* answer;
    std::int64_t code;  // 0: the list is offered
    bool alert;
    bool storesState;
  };
  const Case cases[] = {
      {"success", R"({status: 'Success', profiles: [{id: 'a', name: 'Anna'}, {id: 'b', name: 'Ben', is_kids: true}],
                      cached_state: {extra: {plan: 'family'}}})",
       0, false, true},
      {"failed status, with a state", R"({status: 'ErrorUnknown', profiles: [{id: 'a'}],
                                          cached_state: {extra: {plan: 'family'}}})",
       ErrorCodeUnknown, true, true},
      {"no object", "42", ErrorCodeUnknown, true, false},
      {"the script throws", "'throw'", InternalErrorCodeJSException, false, false},
  };
  for (const auto& c : cases) {
    answerProfiles(c.answer);
    backend.clearRequests();
    auto info = signedIn();
    info->CachedState = "before";
    auto answer = select(info, ChannelService::kModeLink, control, kGetProfiles);
    if (c.alert) {
      ASSERT_TRUE(ui->shownAlert()) << c.what;
      EXPECT_EQ(ui->shownAlert()->message(), localized(BRNoProfilesErrorMessage)) << c.what;
      ui->shownAlert()->choose(0);
      ASSERT_TRUE(test::pumpUntil([&] { return answer->calls > 0; })) << c.what;
    }
    ASSERT_EQ(answer->calls, 1) << c.what;
    EXPECT_EQ(answer->error ? answer->error->code() : 0, c.code) << c.what;
    if (!c.code) {
      ASSERT_TRUE(answer->result && answer->result->profiles) << c.what;
      EXPECT_EQ(idsOf(answer->result->profiles), (std::vector<std::string>{"a", "b"})) << c.what;
      EXPECT_TRUE(answer->result->profiles->at(1)->IsKids) << c.what;
    }
    if (c.storesState) {
      EXPECT_EQ(storedExtra(*info), (StringMap{{"plan", "family"}})) << c.what;
    } else {
      EXPECT_EQ(info->CachedState, "before") << c.what;
    }
    EXPECT_TRUE(backend.requests("POST", "*/credentials/profiles").empty()) << c.what << ": the script alone";
  }
  // The script got the login's credentials in its own form.
  auto request = page().evaluateNow("window.requests[0][1].credentials");
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["username"], "anna@example.test");
  EXPECT_EQ((*request)["password"], "harbour-1");
}

TEST_F(ChannelServiceScriptTest, ARelinkPinIsCheckedByTheScriptWhenItValidatesProfiles) {
  constexpr std::int64_t kGetProfiles = 4, kValidateProfile = 8;
  setProfiles(Json::array({profile("a", "Anna"), profile("k", "Locked", true)}), Json{{"k", "1234"}});
  answerProfiles("{status: 0, profiles: [{id: 'a', name: 'Anna'}, {id: 'k', name: 'Locked', is_pin_protected: true}]}");
  struct Case {
    const char* what;
    std::int64_t flags;
    bool withControl;
    const char* pin;
    bool accepted;
    const char* checkedBy;  // "script" or "back-end"
  };
  const bool backEndReadsPins = LocalBackend::canDecryptBodies();
  const Case cases[] = {
      {"script accepts", kGetProfiles | kValidateProfile, true, "4321", true, "script"},
      {"script refuses", kGetProfiles | kValidateProfile, true, "0000", false, "script"},
      {"the script lists, the back-end checks", kGetProfiles, true, "0000", !backEndReadsPins, "back-end"},
      {"no host: the back-end checks", kValidateProfile, false, "0000", !backEndReadsPins, "back-end"},
  };
  for (const auto& c : cases) {
    page().evaluateNow("window.requests = []");
    backend.clearRequests();
    auto info = signedIn();
    info->PreferredProfile = preferred("k", "Locked");
    info->PIN = c.pin;
    auto answer = select(info, ChannelService::kModeRelink, c.withControl ? control : nullptr, c.flags);
    ASSERT_EQ(answer->calls, 1) << c.what;
    ASSERT_TRUE(answer->result) << c.what;
    EXPECT_FALSE(answer->error) << c.what;
    EXPECT_EQ(static_cast<bool>(answer->result->autoSelectedProfile), c.accepted) << c.what;
    const auto scriptChecks = page().evaluateNow("window.requests.filter(function (r) { return r[0] === 'pin'; })");
    const auto backEndChecks = backend.requests("POST", "*/credentials/profiles/validate").size();
    if (std::string(c.checkedBy) == "script") {
      ASSERT_EQ(scriptChecks->size(), 1u) << c.what;
      EXPECT_EQ((*scriptChecks)[0][1]["credentials"]["profile_id"], "k") << c.what;
      EXPECT_EQ(backEndChecks, 0u) << c.what;
      EXPECT_EQ(storedExtra(*info), (StringMap{{"pin", c.accepted ? "checked" : "refused"}})) << c.what;
    } else {
      EXPECT_TRUE(scriptChecks->empty()) << c.what;
      EXPECT_EQ(backEndChecks, 1u) << c.what;
    }
  }
}

TEST_F(ChannelServiceScriptTest, AScriptPinCheckThatFailsOffersTheList) {
  answerProfiles("{status: 0, profiles: [{id: 'k', name: 'Locked', is_pin_protected: true}]}");
  page().evaluateNow("window.answers.pin = 'throw'");
  auto info = signedIn();
  info->PreferredProfile = preferred("k", "Locked");
  info->PIN = "4321";
  auto answer = select(info, ChannelService::kModeRelink, control, 4 | 8);
  ASSERT_EQ(answer->calls, 1);
  EXPECT_FALSE(answer->error);
  ASSERT_TRUE(answer->result);
  EXPECT_EQ(idsOf(answer->result->profiles), (std::vector<std::string>{"k"}));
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
