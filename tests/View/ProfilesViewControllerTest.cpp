// The profile-selection screen over the recording UI and the local back-end, with the main
// queue on a hand-moved clock: the loading overlay's timing, the rows, the initial choice,
// row taps, kids profiles, PIN entry and refusal, Continue, going on without a profile, the
// channel service's failures (as a table) and the service's script road.
#include <gtest/gtest.h>

#include <future>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/WindowHelper.h"
#include "Model/WebViewInputElementsData.h"
#include "Platform/Dispatch/Clock.h"
#include "Services/CDS/ChannelService.h"
#include "View/ChannelProfileTableViewCell.h"
#include "View/ChannelProfilesLoading.h"
#include "View/LocalSettingsControl.h"
#include "View/PrivacyPolicyView.h"
#include "View/ProfilesViewController.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"
#include "support/FakeDevice.h"
#include "support/JsWebView.h"
#include "support/RecordingUI.h"
#include "support/TicketProbe.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using platform::ui::AlertController;
using platform::ui::ListView;
using platform::ui::ViewController;
using std::chrono::milliseconds;

constexpr const char* kPinsPath = "/api/v10/settings/flix/credentials/profiles/validate";

std::string localized(const char* key) { return BundleResources::getLocalizedString(key).value_or(""); }

Json profile(const std::string& id, const std::string& name, bool pin = false, bool kids = false,
             bool isDefault = false, std::optional<std::string> imageID = std::nullopt) {
  return Json{{"ID", id},
              {"Name", name},
              {"ImageID", imageID ? Json(*imageID) : Json(nullptr)},
              {"IsDefault", isDefault},
              {"IsPinProtected", pin},
              {"IsKids", kids}};
}

std::string pngBytes(const char* name) {
  auto data = BundleResources::loadData(name, "png");
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// What the screen reported.
struct Outcome {
  int calls = 0;
  bool success = false;
  bool hasCredentials = false;
  std::shared_ptr<ChannelLoginInfo> loginInfo;
  ErrorPtr error;
  bool backPressed = false;
  bool dismissedFirst = false;
};

class ProfilesScreenTest : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    platform::MainQueue::shared().bindToCurrentThread();
    platform::MainQueue::shared().setClock(clock);
    device->idiom = platform::UserInterfaceIdiom::Phone;
    setProfiles(Json::array({profile("a", "Anna"), profile("b", "Ben")}));
  }
  void TearDown() override {
    screen.reset();
    test::pumpPending();
    platform::MainQueue::shared().setClock(nullptr);
    BackendFixture::TearDown();
  }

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
    return info;
  }

  ProfilesViewController::Services services() {
    ProfilesViewController::Services s{&telemetry, &client, &userStore, &channelService, device, {}};
    s.makeLocalSettingsControl = [this] {
      LocalSettingsControl::Dependencies dependencies;
      dependencies.telemetryService = &telemetry;
      dependencies.restClient = &client;
      dependencies.restSettings = &settings;
      dependencies.defaultUserAgent = "SdkAgent/1.0";
      dependencies.sessionHooks = backend.sessionHooks();
      return std::make_shared<LocalSettingsControl>(std::move(dependencies));
    };
    return s;
  }

  // Makes and shows the screen, and waits until the profile step has answered (unless told
  // not to). What an earlier screen reported is forgotten: it is no answer of this one.
  void show(std::int64_t mode = 0, std::shared_ptr<ChannelLoginInfo> info = nullptr, std::int64_t flags = 0,
            std::optional<std::string> script = std::nullopt, bool wait = true) {
    outcome = {};
    loginInfo = info ? info : signedIn();
    // A preferred profile given beforehand is no sign that the step has answered.
    const auto preferredBefore = loginInfo->PreferredProfile;
    auto span = telemetry.createSpan("parent");
    screen = ProfilesViewController::create(
        span, "flix", "Flix", LocalBackend::channelBase(0), loginInfo, mode, 0, flags, std::move(script), std::nullopt,
        ticket,
        [this](bool success, bool hasCredentials, std::shared_ptr<ChannelLoginInfo> info, ErrorPtr error,
               bool backPressed) {
          ++outcome.calls;
          outcome = {outcome.calls,
                     success,
                     hasCredentials,
                     std::move(info),
                     std::move(error),
                     backPressed,
                     screen && !screen->presentingViewController()};
        },
        services());
    screen->setModalPresentationStyle(ViewController::ModalPresentationStyle::OverFullScreen);
    bool shown = false;
    WindowHelper::presentViewController(screen, ui.window()->rootViewController(), nullptr, false,
                                        [&] { shown = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return shown; }));
    if (wait) {
      waitFor([&] {
        return !screen->profiles().empty() || outcome.calls > 0 || alert() ||
               loginInfo->PreferredProfile != preferredBefore;
      });
    }
  }
  void waitFor(const std::function<bool()>& condition) {
    ASSERT_TRUE(test::pumpUntil(condition)) << "nothing happened";
    test::pumpPending();
  }
  // Answers the PIN prompt and waits for the check's outcome: a new alert, or the end of
  // the activation.
  void answerPin(std::optional<std::string> pin, std::size_t action = 0) {
    answer(action, std::move(pin));
    waitFor([&] { return alert() || !screen->isValidatingPin(); });
  }

  // Closes the screen as its owner may, and waits for its report.
  void closeScreen() {
    const int before = outcome.calls;
    screen->close(false, true, nullptr, false);
    waitFor([&] { return outcome.calls > before; });
  }
  // Moves the clock and runs what falls due (the overlay's steps are main-queue timers).
  void advance(milliseconds by) {
    clock->advance(by);
    test::pumpPending();
  }
  // Shows the list: the overlay goes 2 s after it was made.
  void showList(std::int64_t mode = 0, std::shared_ptr<ChannelLoginInfo> info = nullptr) {
    show(mode, std::move(info));
    advance(milliseconds(2000));
    ASSERT_TRUE(screen->profilesLoading()->isHidden()) << "the list is shown";
  }

  std::shared_ptr<AlertController> alert() { return ui->shownAlert(); }
  // Answers the shown alert with its action number `action`, typing `pin` first if given.
  void answer(std::size_t action, std::optional<std::string> pin = std::nullopt) {
    auto shown = alert();
    ASSERT_TRUE(shown);
    if (pin) shown->textFields().at(0).text = *pin;
    shown->choose(action);
    test::pumpPending();
  }
  std::optional<std::size_t> checkedRow() {
    std::optional<std::size_t> checked;
    for (std::size_t i = 0; i < screen->profiles().size(); ++i) {
      if (screen->tableView()->accessory(i) == ListView::Accessory::Checkmark) {
        EXPECT_FALSE(checked) << "one check mark at most";
        checked = i;
      }
    }
    return checked;
  }
  std::size_t pinChecks() { return backend.requests("POST", kPinsPath).size(); }
  // The events logged on the screen's span, which ends when the screen closes.
  std::vector<std::string> screenEvents() {
    std::vector<std::string> names;
    auto spans = spansNamed("profiles.fragment");
    EXPECT_EQ(spans.size(), 1u);
    if (!spans.empty()) {
      for (const auto& event : spans[0].events()) names.push_back(event.name());
    }
    return names;
  }

  test::ScopedRecordingUI ui;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<test::FakeDevice> device = std::make_shared<test::FakeDevice>();
  ChannelService channelService{client};
  std::shared_ptr<CancellationTicket> ticket = std::make_shared<CancellationTicket>();
  std::shared_ptr<ChannelLoginInfo> loginInfo;
  std::shared_ptr<ProfilesViewController> screen;
  Outcome outcome;
};

TEST_F(ProfilesScreenTest, TheOverlayWaitsTwoSecondsThenShowsTheList) {
  show();
  EXPECT_EQ(screen->profiles().size(), 2u) << "the answer is in";
  EXPECT_FALSE(screen->profilesLoading()->isHidden()) << "but the overlay stays";
  EXPECT_EQ(screen->profilesLoading()->statusLabel()->text(), localized(BRGettingProfilesStatusMessage));
  EXPECT_TRUE(screen->profilesLoading()->activityIndicatorView()->isAnimating());
  advance(milliseconds(1900));
  EXPECT_FALSE(screen->profilesLoading()->isHidden());
  advance(milliseconds(100));
  EXPECT_TRUE(screen->profilesLoading()->isHidden());
  EXPECT_EQ(checkedRow(), 0u) << "the first profile without PIN is the initial choice";
  EXPECT_EQ(screen->tableView()->selectedRow(), 0u);
  EXPECT_TRUE(screen->tableView()->scrolledToTop(0));
  EXPECT_FALSE(screen->hasChanged());
  EXPECT_FALSE(loginInfo->PreferredProfile) << "the initial choice is not active yet";
  waitFor([&] { return screen->mastheadImageView()->image() != nullptr; });

  // The screen's parts, top to bottom, and the request for the phone's masthead.
  EXPECT_EQ(screen->selectProfileLabel()->text(), localized(BRProfileSelectionTitle));
  EXPECT_EQ(screen->continueButton()->title(), localized(BRContinueAction));
  EXPECT_EQ(screen->mastheadImageView()->image(), BundleResources::defaultMastheadSmall())
      << "the back-end's masthead bytes are no image";
  ASSERT_EQ(backend.requests("GET", "/api/v10/content/flix/image/masthead").size(), 1u);
  EXPECT_NE(backend.requests("GET", "/api/v10/content/flix/image/masthead")[0].query.find("size=small&type=unbaked"),
            std::string::npos);
  EXPECT_TRUE(logger->contains("masthead image cannot be read"));
}

TEST_F(ProfilesScreenTest, AnAnswerAfterTwoSecondsIsShownAtOnce) {
  std::promise<void> release;
  backend.hold("POST", "*/credentials/profiles", release.get_future().share());
  show(0, nullptr, 0, std::nullopt, false);
  advance(milliseconds(5000));
  EXPECT_FALSE(screen->profilesLoading()->isHidden());
  release.set_value();
  waitFor([&] { return !screen->profiles().empty(); });
  EXPECT_TRUE(screen->profilesLoading()->isHidden()) << "no further wait";
}

TEST_F(ProfilesScreenTest, AnAutomaticChoiceIsShownForTwoSecondsBeforeTheScreenCloses) {
  setProfiles(Json::array({profile("a", "Anna", false, false, false, "img-a")}));
  backend.inject({"GET", "", "/api/v10/image/img-a", {200, {}, pngBytes("userConsentHeading"), "image/png"}});
  show();
  auto overlay = screen->profilesLoading();
  EXPECT_TRUE(overlay->profileImageView()->isHidden());
  waitFor([&] { return overlay->profileImageView()->image() != nullptr; });
  advance(milliseconds(2000));
  EXPECT_EQ(overlay->statusLabel()->text(), localized(BRSelectedProfileStatusMessage));
  EXPECT_EQ(overlay->profileNameLabel()->text(), "Anna");
  EXPECT_FALSE(overlay->profileNameLabel()->isHidden());
  EXPECT_FALSE(overlay->profileImageView()->isHidden());
  ASSERT_TRUE(overlay->profileImageView()->image());
  EXPECT_NE(overlay->profileImageView()->image(), BundleResources::profileIcon()) << "the fetched picture";
  advance(milliseconds(1900));
  EXPECT_EQ(outcome.calls, 0);
  advance(milliseconds(100));
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.success);
  EXPECT_TRUE(outcome.hasCredentials);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.dismissedFirst);
  EXPECT_EQ(outcome.loginInfo, loginInfo);
  EXPECT_EQ(loginInfo->ProfileID, "a");
  auto spans = spansNamed("profiles.fragment");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "service.id"), "flix");
  EXPECT_EQ(attribute(spans[0], "profiles.mode"), "0");
}

TEST_F(ProfilesScreenTest, RowsShowPictureLockAndName) {
  setProfiles(Json::array({profile("a", "Anna", false, false, false, "img-a"), profile("k", "Locked", true)}));
  backend.inject({"GET", "", "/api/v10/image/img-a", {200, {}, pngBytes("userConsentHeading"), "image/png"}});
  device->idiom = platform::UserInterfaceIdiom::Pad;
  showList();
  waitFor([&] {
    return screen->mastheadImageView()->image() && screen->rows().size() == 2 &&
           screen->rows()[0]->profileImageView()->image();
  });
  EXPECT_NE(backend.requests("GET", "/api/v10/content/flix/image/masthead")[0].query.find("size=medium"),
            std::string::npos);
  EXPECT_EQ(screen->mastheadImageView()->image(), BundleResources::defaultMastheadMedium());
  ASSERT_EQ(screen->rows().size(), 2u);
  auto plain = screen->rows()[0];
  auto locked = screen->rows()[1];
  EXPECT_EQ(plain->profileName()->text(), "Anna");
  EXPECT_TRUE(plain->profileLockImageView()->isHidden());
  EXPECT_EQ(plain->nameOffsetFromPicture(), 12);
  EXPECT_NE(plain->profileImageView()->image(), BundleResources::profileIcon());
  EXPECT_FALSE(locked->profileLockImageView()->isHidden());
  EXPECT_EQ(locked->nameOffsetFromPicture(), 12 + 16 + 2) << "2 points right of the lock";
  EXPECT_EQ(locked->profileImageView()->image(), BundleResources::profileIcon()) << "no image ID";
  EXPECT_TRUE(logger->contains("Profile image is null or empty"));
  // The name stays out of the check mark's column; the separator runs across it to the
  // row's right edge.
  const auto& line = *plain->horizontalLineView();
  EXPECT_EQ(line.superview(), plain.get());
  EXPECT_EQ(line.layout().horizontal, platform::ui::Layout::Align::Fill);
  EXPECT_EQ(line.layout().margins, (platform::ui::Insets{.left = 10 + 48 + 12, .bottom = 1}));
  EXPECT_EQ(plain->profileName()->superview()->superview(), plain.get());
  EXPECT_EQ(plain->profileName()->superview()->layout().margins.right, platform::ui::ListView::kAccessoryWidth);

  // A row filled again switches between both.
  auto other = ChannelProfile::loadFromDictionary(profile("k2", "Kim", true));
  plain->updateWithProfile(other, LocalBackend::channelBase(0), nullptr);
  EXPECT_FALSE(plain->profileLockImageView()->isHidden());
  EXPECT_EQ(plain->nameOffsetFromPicture(), 30);
  locked->updateWithProfile(ChannelProfile::loadFromDictionary(profile("b", "Ben")), LocalBackend::channelBase(0),
                            nullptr);
  EXPECT_TRUE(locked->profileLockImageView()->isHidden());
  EXPECT_EQ(locked->nameOffsetFromPicture(), 12);
}

TEST_F(ProfilesScreenTest, TheInitialChoice) {
  struct Case {
    const char* what;
    Json profiles;
    std::optional<std::string> preferredID, preferredName;
    std::size_t chosen;
  };
  const Case cases[] = {
      {"preferred by name when its ID is empty", Json::array({profile("a", "Anna"), profile("b", "Ben")}), "", "Ben",
       1},
      {"an earlier name match wins over a later ID match",
       Json::array({profile("a", "Anna"), profile("b", "Ben"), profile("c", "Cem")}), "c", "Ben", 1},
      {"the default profile", Json::array({profile("a", "Anna"), profile("b", "Ben", false, false, true)}),
       std::nullopt, std::nullopt, 1},
      {"the first without PIN", Json::array({profile("a", "Anna", true), profile("b", "Ben")}), std::nullopt,
       std::nullopt, 1},
      {"all with PIN: the first", Json::array({profile("a", "Anna", true), profile("b", "Ben", true)}), std::nullopt,
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    setProfiles(c.profiles);
    auto info = signedIn();
    if (c.preferredName) {
      info->PreferredProfile = std::make_shared<ChannelProfile>();
      info->PreferredProfile->ID = c.preferredID;
      info->PreferredProfile->Name = c.preferredName;
    }
    showList(ProfilesViewController::kModeManage, info);
    EXPECT_EQ(screen->selectedProfile(), screen->profiles().at(c.chosen)) << c.what;
    EXPECT_EQ(checkedRow(), c.chosen) << c.what;
    closeScreen();
  }
}

TEST_F(ProfilesScreenTest, ARowTapMakesTheProfileActiveAndContinueConfirmsIt) {
  showList();
  screen->tableView()->tapRow(1);
  EXPECT_EQ(checkedRow(), 1u) << "the check mark moved";
  EXPECT_TRUE(screen->hasChanged());
  EXPECT_EQ(loginInfo->ProfileID, "b");
  EXPECT_EQ(loginInfo->PreferredProfile, screen->profiles()[1]);
  EXPECT_FALSE(loginInfo->PIN);
  screen->continueButton()->tap();
  waitFor([&] { return outcome.calls > 0; });
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.success && outcome.hasCredentials && !outcome.error && !outcome.backPressed);
  EXPECT_EQ(outcome.loginInfo->ProfileID, "b");
  EXPECT_TRUE(outcome.dismissedFirst);
  EXPECT_EQ(pinChecks(), 0u);
  EXPECT_EQ(screenEvents(), (std::vector<std::string>{"profiles.action.continue"}));
  auto spans = spansNamed("profiles.fragment");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].status().isOk());
}

TEST_F(ProfilesScreenTest, APinProfileNeedsAnAcceptedPinAndARefusalMayBeRetried) {
  if (!LocalBackend::canDecryptBodies()) GTEST_SKIP() << "the back-end cannot read PINs in this build";
  setProfiles(Json::array({profile("a", "Anna"), profile("k", "Locked", true)}), Json{{"k", "1234"}});
  showList();
  screen->tableView()->tapRow(1);
  auto prompt = alert();
  ASSERT_TRUE(prompt) << "the PIN prompt";
  EXPECT_EQ(prompt->title(), "Locked");
  EXPECT_EQ(prompt->message(), localized(BRProfileSelectionPinProtectedEnterPinMessage));
  ASSERT_EQ(prompt->textFields().size(), 1u);
  const auto& field = prompt->textFields()[0];
  EXPECT_TRUE(field.secure && field.numeric && field.clearButton);
  EXPECT_EQ(field.placeholder, localized(BRPinPlaceholder));
  ASSERT_EQ(prompt->actions().size(), 2u);
  EXPECT_EQ(prompt->actions()[1].style, AlertController::ActionStyle::Cancel);
  EXPECT_TRUE(screen->activityIndicator()->isAnimating());

  // While the PIN is asked for, Continue confirms nothing.
  screen->continueButtonClicked();
  EXPECT_EQ(outcome.calls, 0);

  answerPin("9999");
  EXPECT_EQ(pinChecks(), 1u);
  auto refusal = alert();
  ASSERT_TRUE(refusal) << "the refusal";
  EXPECT_EQ(refusal->title(), localized(BRGenericErrorTitle));
  EXPECT_EQ(refusal->message(),
            BundleResources::fillFormat(localized(BRProfileSelectionPinProtectedErrorValidationFormat), "Flix"));
  EXPECT_EQ(refusal->actions()[0].title, localized(BRRetryAction));
  answer(0);  // Retry asks again.
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title(), "Locked");
  answerPin("1234");
  EXPECT_FALSE(alert());
  EXPECT_EQ(pinChecks(), 2u);
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  EXPECT_EQ(loginInfo->ProfileID, "k");
  EXPECT_EQ(loginInfo->PIN, "1234");
  EXPECT_EQ(screen->selectedProfile(), screen->profiles()[1]);

  screen->continueButton()->tap();
  waitFor([&] { return outcome.calls > 0; });
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.loginInfo->PIN, "1234");
  EXPECT_EQ(pinChecks(), 2u) << "Continue after a row tap does not check again";

  // A PIN is a secret.
  for (const auto& line : logger->lines()) {
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    EXPECT_EQ(line.find("9999"), std::string::npos) << line;
  }
  telemetry.flush();
  for (const auto& span : spanRecorder->spans()) {
    for (const auto& [key, value] : span.attributes()) EXPECT_EQ(value.description().find("1234"), std::string::npos);
  }
  for (const auto& record : logRecorder->records()) {
    for (const auto& [key, value] : record.attributes()) EXPECT_EQ(value.description().find("1234"), std::string::npos);
  }
  EXPECT_EQ(screenEvents(), (std::vector<std::string>{"profiles.dialog.pin.show", "profiles.action.continue",
                                                      "profiles.dialog.pin.action.ok", "profiles.dialog.pin.show",
                                                      "profiles.dialog.pin.action.ok", "profiles.action.continue"}));
}

TEST_F(ProfilesScreenTest, CancellingThePinLeavesNoSelection) {
  setProfiles(Json::array({profile("a", "Anna"), profile("k", "Locked", true)}));
  showList();
  screen->tableView()->tapRow(1);
  answer(1);  // Cancel
  EXPECT_FALSE(screen->selectedProfile());
  EXPECT_FALSE(checkedRow());
  EXPECT_FALSE(screen->tableView()->selectedRow());
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  EXPECT_FALSE(loginInfo->ProfileID);
  EXPECT_EQ(pinChecks(), 0u);
  EXPECT_EQ(outcome.calls, 0) << "the screen stays open";
}

TEST_F(ProfilesScreenTest, ContinueOnAnUntouchedPinChoiceChecksTheStoredPinWithoutAsking) {
  if (!LocalBackend::canDecryptBodies()) GTEST_SKIP() << "the back-end cannot read PINs in this build";
  setProfiles(Json::array({profile("k", "Locked", true)}), Json{{"k", "1234"}});
  struct Case {
    const char* storedPin;
    bool accepted;
  };
  for (const Case c : {Case{"1234", true}, Case{"0000", false}}) {
    backend.clearRequests();
    outcome = {};
    auto info = signedIn();
    info->PIN = c.storedPin;
    showList(ProfilesViewController::kModeManage, info);
    screen->continueButton()->tap();
    waitFor([&] { return alert() || !screen->isValidatingPin(); });
    EXPECT_EQ(pinChecks(), 1u) << c.storedPin;
    if (c.accepted) {
      EXPECT_FALSE(alert()) << "no prompt";
      ASSERT_EQ(outcome.calls, 1);
      EXPECT_TRUE(outcome.success);
      EXPECT_EQ(outcome.loginInfo->PIN, "1234");
    } else {
      ASSERT_TRUE(alert());
      EXPECT_EQ(alert()->title(), localized(BRGenericErrorTitle)) << "the refusal, not a prompt";
      answer(0);  // Retry prompts for a new one.
      ASSERT_TRUE(alert());
      EXPECT_EQ(alert()->title(), "Locked");
      answerPin("");  // An empty PIN is checked too.
      EXPECT_EQ(pinChecks(), 2u);
      auto body = LocalBackend::decryptBody(backend.requests("POST", kPinsPath).back().body);
      ASSERT_TRUE(body);
      EXPECT_EQ(Json::parse(*body)["PIN"], "");
      answer(1);  // Cancel the refusal.
      EXPECT_EQ(outcome.calls, 0);
      closeScreen();
    }
  }
}

TEST_F(ProfilesScreenTest, AKidsProfileIsRefusedAndGoingOnWithoutAProfileDropsTheLogin) {
  setProfiles(Json::array({profile("a", "Anna"), profile("k", "Kids", true, true)}));
  WebViewInputElementsData fields;
  fields.InputElements = std::vector<std::shared_ptr<WebViewFormFieldData>>{std::make_shared<WebViewFormFieldData>()};
  userStore.setChannelWebViewInputFieldsInfo("flix", std::make_shared<WebViewInputElementsData>(fields));
  showList();
  screen->tableView()->tapRow(0);
  EXPECT_EQ(loginInfo->ProfileID, "a");
  screen->tableView()->tapRow(1);
  auto kids = alert();
  ASSERT_TRUE(kids);
  EXPECT_EQ(kids->message(), localized(BRProfileSelectionKidsNotSupported)) << "never the PIN prompt";
  EXPECT_TRUE(kids->textFields().empty());
  EXPECT_EQ(kids->actions().size(), 1u);
  answer(0);
  EXPECT_FALSE(screen->selectedProfile());
  EXPECT_FALSE(checkedRow());
  EXPECT_EQ(loginInfo->ProfileID, "a") << "the earlier choice stays in the login info";

  screen->continueButton()->tap();
  waitFor([&] { return alert() != nullptr; });
  auto none = alert();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->title(), localized(BRProfileSelectionNoSelectionTitle));
  EXPECT_EQ(none->actions()[0].title, localized(BRContinueAnywayAction));
  EXPECT_TRUE(screen->activityIndicator()->isAnimating());
  answer(1);  // Cancel: the screen stays as it was.
  EXPECT_FALSE(screen->activityIndicator()->isAnimating());
  EXPECT_EQ(outcome.calls, 0);

  screen->continueButton()->tap();
  waitFor([&] { return alert() != nullptr; });
  answer(0);  // Continue anyway.
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.success);
  EXPECT_FALSE(outcome.hasCredentials);
  EXPECT_TRUE(outcome.backPressed);
  EXPECT_EQ(outcome.error ? outcome.error->code() : 0, ErrorCodeServiceLoginFailed);
  ASSERT_TRUE(outcome.loginInfo);
  EXPECT_NE(outcome.loginInfo, loginInfo);
  EXPECT_EQ(outcome.loginInfo->ID, "flix");
  EXPECT_FALSE(outcome.loginInfo->Username || outcome.loginInfo->ProfileID || outcome.loginInfo->PreferredProfile);
  EXPECT_FALSE(userStore.getChannelWebViewInputFieldsInfo("flix")) << "the remembered fields are forgotten";
  EXPECT_EQ(screenEvents(),
            (std::vector<std::string>{"profiles.dialog.kids.show", "profiles.dialog.kids.action.ok",
                                      "profiles.action.continue", "profiles.dialog.none.show",
                                      "profiles.dialog.none.action.cancel", "profiles.action.continue",
                                      "profiles.dialog.none.show", "profiles.dialog.none.action.continue_anyway"}));
  auto spans = spansNamed("profiles.fragment");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].status().isError());
}

TEST_F(ProfilesScreenTest, TheChannelServiceFailuresEndTheScreen) {
  struct Case {
    const char* what;
    int status;
    std::int64_t mode;
    std::int64_t code;
    bool hasCredentials;
  };
  const Case cases[] = {
      {"first link, login refused", 437, 0, ErrorCodeServiceLoginFailed, true},
      {"first link, other error", 404, 0, ErrorCodeNetworkRequestFailed, false},
      {"manage, other error", 404, 1, ErrorCodeNetworkRequestFailed, true},
      {"relink, other error", 404, 2, ErrorCodeNetworkRequestFailed, true},
  };
  for (const auto& c : cases) {
    outcome = {};
    backend.inject({"POST", "", "*/credentials/profiles", {c.status, {}, "", "text/plain"}});
    show(c.mode);
    ASSERT_EQ(outcome.calls, 1) << c.what;
    EXPECT_FALSE(outcome.success) << c.what;
    EXPECT_EQ(outcome.hasCredentials, c.hasCredentials) << c.what;
    EXPECT_EQ(outcome.error ? outcome.error->code() : 0, c.code) << c.what;
    EXPECT_EQ(outcome.loginInfo, loginInfo) << c.what;
    EXPECT_TRUE(outcome.dismissedFirst) << c.what;
  }
  EXPECT_TRUE(logger->contains("Closing profiles view due to an error - "));
}

TEST_F(ProfilesScreenTest, ScriptFlagsNeedAScriptedLoginAndMayFetchTheScript) {
  constexpr std::int64_t kGetProfiles = 4, kValidateProfile = 8;
  struct Case {
    const char* what;
    std::int64_t flags;
    std::int32_t cachedStateVersion;
    std::optional<Json> config;  // the web-login configuration; none: no request expected
    bool host;
  };
  const Case cases[] = {
      {"no cached state version 1", kGetProfiles | kValidateProfile, 0, std::nullopt, false},
      {"version 1, the script from the configuration", kValidateProfile, 1,
       Json{{"LocalSettingsScript", "window.local_settings = {};"}, {"UserAgent", "ServiceAgent/2"}}, true},
      {"version 1, the configuration has no script", kValidateProfile, 1, Json{{"LocalSettingsScript", ""}}, false},
  };
  test::ScopedJsWebEngine engine;
  for (const auto& c : cases) {
    backend.clearRequests();
    if (c.config) {
      auto configs = backend.fixture("webview-config");
      configs["flix"] = *c.config;
      backend.setFixture("webview-config", configs);
    }
    auto info = signedIn();
    info->CachedStateVersion = c.cachedStateVersion;
    show(ProfilesViewController::kModeManage, info, c.flags);
    EXPECT_EQ(backend.requests("GET", "*/credentials/webview/config").size(), c.config ? 1u : 0u) << c.what;
    EXPECT_EQ(static_cast<bool>(screen->localSettingsControl()), c.host) << c.what;
    EXPECT_EQ(screen->activeLocalSettingsFlags(), c.host ? c.flags : 0) << c.what;
    EXPECT_EQ(screen->profiles().size(), 2u) << c.what << ": from the back-end";
    closeScreen();
  }
}

TEST_F(ProfilesScreenTest, AMissingConfigurationEndsTheScreenAfterAnAlert) {
  // An answer that is no configuration brings no error object either.
  backend.inject({"GET", "", "*/credentials/webview/config", {200, {}, "[]", "application/json"}});
  auto info = signedIn();
  info->CachedStateVersion = 1;
  show(ProfilesViewController::kModeRelink, info, 8);
  auto oops = alert();
  ASSERT_TRUE(oops);
  EXPECT_EQ(oops->message(), localized(BROopsErrorMessage));
  EXPECT_EQ(oops->actions().size(), 1u);
  EXPECT_EQ(outcome.calls, 0);
  answer(0);
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(outcome.hasCredentials);
  EXPECT_EQ(outcome.error ? outcome.error->code() : 0, ErrorCodeUnknown);
  EXPECT_TRUE(backend.requests("POST", "*/credentials/profiles").empty());
}

TEST_F(ProfilesScreenTest, TheServiceScriptListsProfilesAndChecksPins) {
  test::ScopedJsWebEngine engine;
  const std::string script = R"JS(
    window.local_settings = {
      getProfilesAsync: async function (r) {
        return { status: 0, profiles: [{ id: 'a', name: 'Anna' }, { id: 'k', name: 'Locked', is_pin_protected: true }] };
      },
      validateProfileAsync: async function (r) {
        return r.credentials.profile_id === 'k' && r.credentials.pin === '2468'
                   ? { status: 0, cached_state: { extra: { checked: 'yes' } } }
                   : { status: 'ErrorIncorrectPin', message: 'That PIN is not right.' };
      }
    };)JS";
  auto info = signedIn();
  info->CachedStateVersion = 1;
  show(ProfilesViewController::kModeLink, info, 4 | 8, script);
  advance(milliseconds(2000));
  ASSERT_EQ(screen->profiles().size(), 2u);
  EXPECT_TRUE(backend.requests("POST", "*/credentials/profiles").empty());
  screen->tableView()->tapRow(1);
  answerPin("1111");
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(), "That PIN is not right.") << "the script's own message";
  answer(0);
  answerPin("2468");
  EXPECT_FALSE(alert());
  EXPECT_EQ(loginInfo->PIN, "2468");
  EXPECT_EQ(loginInfo->CachedStateVersion, 1);
  EXPECT_EQ(pinChecks(), 0u) << "the script checks, not the back-end";
  screen->continueButton()->tap();
  waitFor([&] { return outcome.calls > 0; });
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.success);
}

// The call's ticket ends the screen whatever it waits for (the profiles, the user, the PIN
// prompt the user answers in that same turn), with -10004 and the mode's credentials rule.
TEST_F(ProfilesScreenTest, ACancelledTicketEndsTheScreenWhateverItWaitsFor) {
  setProfiles(Json::array({profile("a", "Anna", true), profile("b", "Ben")}));
  struct Case {
    const char* what;
    std::int64_t mode;
    enum class Waiting { Profiles, User, PinPrompt } waiting;
  };
  const Case cases[] = {
      {"the profiles, first link", 0, Case::Waiting::Profiles},
      {"the user, relink", 2, Case::Waiting::User},
      {"the PIN prompt answered in the same turn, manage", 1, Case::Waiting::PinPrompt},
  };
  for (const auto& c : cases) {
    outcome = {};
    ticket = std::make_shared<CancellationTicket>();
    std::promise<void> release;
    if (c.waiting == Case::Waiting::Profiles) {
      backend.hold("POST", "*/credentials/profiles", release.get_future().share());
      show(c.mode, nullptr, 0, std::nullopt, false);
      ASSERT_TRUE(test::pumpUntil([&] { return backend.heldRequests() > 0; })) << c.what;
    } else {
      showList(c.mode);
    }
    std::shared_ptr<AlertController> prompt;
    if (c.waiting == Case::Waiting::PinPrompt) {
      screen->tableViewDidSelectRow(0);
      prompt = alert();
      ASSERT_TRUE(prompt) << c.what;
    }
    // The cancellation comes first; the user's answer to the prompt follows in the same turn.
    test::cancelAndWaitUntilQueued(*ticket);
    if (prompt) prompt->choose(1);  // Cancel
    waitFor([&] { return outcome.calls > 0; });
    release.set_value();
    EXPECT_EQ(outcome.calls, 1) << c.what;
    EXPECT_FALSE(outcome.success) << c.what;
    EXPECT_EQ(outcome.hasCredentials, c.mode != 0) << c.what;
    EXPECT_EQ(outcome.error ? outcome.error->code() : 0, ErrorCodeOperationCanceled) << c.what;
    EXPECT_EQ(outcome.loginInfo, loginInfo) << c.what;
    EXPECT_TRUE(outcome.dismissedFirst) << c.what;
    EXPECT_EQ(test::RecordingUIBackend::topScreen(*ui.window()), ui.window()->rootViewController()) << c.what;
    screen.reset();
    test::pumpPending();
  }
}

}  // namespace
}  // namespace ztk::detail
