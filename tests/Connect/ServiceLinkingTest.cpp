// linkService(), manageLinkedService() and unlinkService() against the local back-end, with
// stand-ins for the sign-in and profile screens over the recording UI.
#include <gtest/gtest.h>

#include <future>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Connect/ConnectFixture.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/WebViewInputElementsData.h"
#include "Services/Rest/RestBuildSettings.h"
#include "support/RecordingUI.h"

namespace ztk::test {
namespace {

using detail::ChannelLoginInfo;
using detail::ChannelProfile;
using detail::CredentialsValidation;
using ServicePtr = std::shared_ptr<StreamingService>;

constexpr const char* kLinkedPath = "/v1/services/linked*";

std::shared_ptr<CredentialsValidation> validation(bool success, std::optional<std::string> message = std::nullopt) {
  auto v = std::make_shared<CredentialsValidation>();
  v->Success = success;
  v->Message = std::move(message);
  if (success) {
    v->Username = "dan@example.test";
    v->CachedState = "state-new";
    v->CachedStateVersion = 1;
  }
  return v;
}

std::shared_ptr<ChannelProfile> profile(const std::string& id, const std::string& name, bool pinProtected) {
  auto p = std::make_shared<ChannelProfile>();
  p->ID = id;
  p->Name = name;
  p->IsPinProtected = pinProtected;
  return p;
}

// What a link call handed the host.
struct LinkOutcome {
  int calls = 0;
  ServicePtr service;
  bool linked = false;
  ErrorPtr error;
};

class ServiceLinkingTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    backend.setFixture("legal-consents", Json::array());
    // A service without profiles that the user has not linked.
    Json channels = backend.fixture("channels-cds1");
    channels.push_back(Json{{"ID", "news"},
                            {"Name", "Newsroom"},
                            {"IsAvailable", true},
                            {"IsPersonalized", true},
                            {"HasProfiles", false},
                            {"CredentialsType", 0},
                            {"LoginMetadata", {{"WebViewMode", 1}}}});
    backend.setFixture("channels-cds1", channels);
    signIn();
    auto [services, error] = list(&Connect::fetchServices);
    ASSERT_EQ(error, nullptr);
    listed = services;
  }

  ServicePtr service(const std::string& name) {
    for (const auto& s : listed) {
      if (s->name() == name) return s;
    }
    auto s = std::make_shared<StreamingService>();
    s->setName(name);
    return s;
  }
  std::shared_ptr<detail::Channel> channel(const std::string& name) { return catalogue.getChannelFromCache(name); }

  std::shared_ptr<LinkOutcome> startLink(const ServicePtr& s, Connect::TicketPtr ticket = nullptr) {
    auto outcome = std::make_shared<LinkOutcome>();
    connect->linkService(s, std::move(ticket), [outcome](ServicePtr service, bool linked, ErrorPtr error) {
      ++outcome->calls;
      outcome->service = std::move(service);
      outcome->linked = linked;
      outcome->error = std::move(error);
    });
    return outcome;
  }
  // Runs a link that ends without any screen.
  std::shared_ptr<LinkOutcome> linkWithoutScreens(const ServicePtr& s) {
    auto outcome = startLink(s);
    EXPECT_TRUE(pumpUntil([&] { return outcome->calls > 0; }));
    pumpPending();
    return outcome;
  }
  void awaitSignIn(std::size_t count = 1) {
    ASSERT_TRUE(pumpUntil([&] { return linkScreens->signIns.size() >= count; })) << "no sign-in screen";
    pumpPending();
  }
  void awaitProfiles(std::size_t count = 1) {
    ASSERT_TRUE(pumpUntil([&] { return linkScreens->profiles.size() >= count; })) << "no profile screen";
    pumpPending();
  }
  void awaitOutcome(const std::shared_ptr<LinkOutcome>& outcome) {
    ASSERT_TRUE(pumpUntil([&] { return outcome->calls > 0; })) << "no completion";
    pumpPending();
    EXPECT_EQ(outcome->calls, 1);
  }

  std::pair<ServicePtr, ErrorPtr> manage(const ServicePtr& s) {
    auto [service, error] =
        await<ServicePtr, ErrorPtr>([&](auto done) { connect->manageLinkedService(s, nullptr, done); });
    return {service, error};
  }

  // The sign-in outcomes the account back-end received, once `count` have arrived.
  std::vector<Json> loginEvents(std::size_t count) {
    std::vector<Json> events;
    pumpUntil([&] {
      events.clear();
      for (const auto& e : backend.telemetryEvents()) {
        if (e.value("action", 0) == 100) events.push_back(e);
      }
      return events.size() >= count;
    });
    return events;
  }
  // What the account back-end holds for a service; null when nothing.
  Json stored(const std::string& id) {
    for (const auto& info : backend.linkedServices()) {
      if (info.value("ID", "") == id) return info;
    }
    return nullptr;
  }
  std::size_t pushes() { return backend.requests("PATCH", kLinkedPath).size(); }

  ScopedRecordingUI ui;
  Connect::ServiceList listed;
};

TEST_F(ServiceLinkingTest, ARoadThatCannotSignInEndsWithoutAScreen) {
  struct Case {
    const char* what;
    std::string service;
    std::function<void()> arrange;
    std::int64_t code;
  };
  const Case cases[] = {
      {"not listed", "Nowhere TV", [] {}, ErrorCodeServiceTemporarilyUnavailable},
      {"unavailable", "Newsroom", [&] { channel("Newsroom")->IsAvailable = false; },
       ErrorCodeServiceTemporarilyUnavailable},
      {"no web sign-in", "Kidstube", [&] { channel("Kidstube")->LoginMetadata->WebViewMode = 0; },
       ErrorCodeServiceUnsupported},
      {"no window", "Streamflix",
       [&] {
         ui->applicationKeyWindow = nullptr;
         ui->scenes.clear();
       },
       ErrorCodeInvalidViewContext},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto outcome = linkWithoutScreens(service(c.service));
    EXPECT_EQ(outcome->calls, 1) << c.what;
    EXPECT_FALSE(outcome->linked) << c.what;
    EXPECT_EQ(codeOf(outcome->error), c.code) << c.what;
  }
  EXPECT_TRUE(linkScreens->signIns.empty());
  auto spans = spansNamed("link_service");
  ASSERT_EQ(spans.size(), std::size(cases));
  for (const auto& span : spans) EXPECT_TRUE(span.status().isError());
  EXPECT_TRUE(spansNamed("login.activity").empty());
  EXPECT_EQ(pushes(), 0u);
  EXPECT_TRUE(loginEvents(0).empty());
}

// Known fault: -30000 said "The screen could not be shown." and nothing of why: a host could
// not tell a machine without a display from an application that shows no window.
TEST_F(ServiceLinkingTest, AScreenThatCannotBeShownSaysWhy) {
  struct Case {
    const char* what;
    bool display;
    const char* reasonKey;
  };
  const Case cases[] = {
      {"no display", false, detail::BRInvalidViewContextNoDisplayReason},
      {"a display, and no window", true, detail::BRInvalidViewContextNoWindowReason},
  };
  const std::string description = detail::BundleResources::localizedText(detail::BRInvalidViewContextErrorMessage);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a display there are no windows either.
    ui->display = c.display;
    ui->applicationKeyWindow = nullptr;
    ui->scenes.clear();
    logger->clear();
    auto outcome = linkWithoutScreens(service("Streamflix"));
    ASSERT_TRUE(Errors::isError(outcome->error, ErrorCodeInvalidViewContext)) << codeOf(outcome->error);
    EXPECT_EQ(outcome->error->localizedDescription(), description) << "the description stays the code's own";
    const std::string reason = detail::BundleResources::localizedText(c.reasonKey);
    ASSERT_NE(reason, c.reasonKey) << "the strings table has the text";
    EXPECT_EQ(outcome->error->userInfoValue<std::string>(LocalizedFailureReasonKey), reason);
    EXPECT_EQ(logger->errorLinesWith({"Link service Streamflix error", description + " " + reason}), 1u);
  }
}

TEST_F(ServiceLinkingTest, ADeclinedRequiredConsentEndsBeforeTheSignIn) {
  backend.setFixture("legal-consents", Json::array({Json{{"id", "c-terms"},
                                                         {"name", "terms"},
                                                         {"version", "3"},
                                                         {"mandatory", true},
                                                         {"title", "Terms of use"},
                                                         {"url", "https://legal.ztk.test/terms/3"},
                                                         {"status", 0},
                                                         {"actionable", true},
                                                         {"timestamp", "2024-04-01T00:00:00.000000Z"}}}));
  consentScreens->answer = FakeConsentScreens::Answer{false, false, nullptr};
  auto outcome = linkWithoutScreens(service("Newsroom"));
  EXPECT_FALSE(outcome->linked);
  EXPECT_EQ(codeOf(outcome->error), ErrorCodeUserConsentRequired);
  ASSERT_EQ(consentScreens->shown.size(), 1u);
  EXPECT_TRUE(linkScreens->signIns.empty());
  auto spans = spansNamed("link_service");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].status().isOk());
  EXPECT_EQ(attribute(spans[0], "user.canceled"), "true");
  ASSERT_EQ(spansNamed("request_user_consent").size(), 1u);
  EXPECT_EQ(spansNamed("request_user_consent")[0].parentSpanId()->hexString(), spans[0].spanId().hexString());
}

TEST_F(ServiceLinkingTest, ASignInThatDoesNotSucceedLeavesTheServiceUnlinked) {
  struct Case {
    const char* what;
    std::shared_ptr<CredentialsValidation> validation;
    bool canceled;
    bool closedAfterValidate;
    bool cancelTicket;
    std::int64_t code;
    std::int64_t eventStatus;
    bool loginSpanOk;
  };
  const Case cases[] = {
      {"backed out", nullptr, true, false, false, 0, 2, true},
      {"refused", validation(false, "Wrong password"), false, true, false, ErrorCodeServiceLinkingFailed, 1, false},
      {"ticket cancelled", nullptr, false, false, true, ErrorCodeOperationCanceled, 1, false},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    auto ticket = std::make_shared<CancellationTicket>();
    auto outcome = startLink(service("Newsroom"), ticket);
    awaitSignIn(index + 1);
    const auto& shown = linkScreens->signIns.back();
    EXPECT_EQ(shown.channel, channel("Newsroom")) << c.what;
    EXPECT_FALSE(shown.wasBroken) << c.what;
    EXPECT_EQ(shown.ticket, ticket) << c.what;
    EXPECT_EQ(outcome->calls, 0) << "waits for the user: " << c.what;
    if (c.cancelTicket) ticket->cancel();
    linkScreens->finishSignIn(c.validation, c.canceled, c.closedAfterValidate);
    awaitOutcome(outcome);
    EXPECT_FALSE(outcome->linked) << c.what;
    EXPECT_EQ(codeOf(outcome->error), c.code) << c.what;
    EXPECT_EQ(linkScreens->snapshots, 0) << "snapshot removed: " << c.what;
    EXPECT_EQ(outcome->service->link(), nullptr) << c.what;
    EXPECT_EQ(channel("Newsroom")->LoginInfo, nullptr) << c.what;
    auto events = loginEvents(index + 1);
    ASSERT_EQ(events.size(), index + 1) << c.what;
    EXPECT_EQ(events.back().value("status", -1), c.eventStatus) << c.what;
    EXPECT_EQ(events.back().value("streaming_service_id", ""), "news") << c.what;
    EXPECT_TRUE(events.back()["attributes"].is_null() || events.back()["attributes"].empty()) << c.what;
    auto loginSpans = spansNamed("login.activity");
    ASSERT_EQ(loginSpans.size(), index + 1) << c.what;
    EXPECT_EQ(loginSpans.back().status().isOk(), c.loginSpanOk) << c.what;
    EXPECT_EQ(attribute(loginSpans.back(), "user.canceled"), c.canceled ? "true" : "false") << c.what;

    // A screen that answers again changes nothing.
    shown.completion(nullptr, validation(true), false, true, std::nullopt, std::nullopt);
    pumpPending();
    EXPECT_EQ(outcome->calls, 1) << c.what;
    ++index;
  }
  auto spans = spansNamed("link_service");
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_TRUE(spans[0].status().isOk()) << "backing out is no failure";
  EXPECT_EQ(attribute(spans[0], "user.canceled"), "true");
  EXPECT_TRUE(spans[1].status().isError());
  EXPECT_EQ(pushes(), 0u);
}

TEST_F(ServiceLinkingTest, TheRefusalCarriesTheServicesMessage) {
  auto outcome = startLink(service("Newsroom"));
  awaitSignIn();
  linkScreens->finishSignIn(validation(false, "Wrong password"), false, true);
  awaitOutcome(outcome);
  ASSERT_EQ(codeOf(outcome->error), ErrorCodeServiceLinkingFailed);
  EXPECT_EQ(outcome->error->userInfoValue<std::string>(ErrorUserInfoServiceMessageKey), "Wrong password");
}

TEST_F(ServiceLinkingTest, ASuccessfulSignInWithoutProfilesIsStoredPushedAndThenReported) {
  std::promise<void> release;
  backend.hold("PATCH", kLinkedPath, release.get_future().share());
  auto legacy = service("Newsroom");
  auto outcome = startLink(legacy);
  awaitSignIn();
  linkScreens->finishSignIn(validation(true), false, true);

  // The push is in flight: the snapshot still covers the window and the host waits.
  ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 1; }));
  EXPECT_EQ(outcome->calls, 0);
  EXPECT_EQ(linkScreens->snapshots, 1);
  const auto info = channel("Newsroom")->LoginInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->IsValid);
  EXPECT_TRUE(info->ValidationSuccessful);
  EXPECT_FALSE(info->RequiresValidation);
  EXPECT_EQ(info->Username, "dan@example.test");
  EXPECT_EQ(info->Password, "");
  EXPECT_EQ(info->CachedState, "state-new");
  EXPECT_TRUE(info->LoginPerformedAt.has_value());
  release.set_value();

  awaitOutcome(outcome);
  EXPECT_TRUE(outcome->linked);
  EXPECT_EQ(outcome->error, nullptr);
  EXPECT_EQ(outcome->service, legacy);
  ASSERT_NE(legacy->link(), nullptr);
  EXPECT_EQ(legacy->link()->username(), "dan@example.test");
  EXPECT_EQ(linkScreens->snapshots, 0);
  const Json kept = stored("news");
  ASSERT_TRUE(kept.is_object()) << "pushed to the account back-end";
  EXPECT_EQ(kept.value("IsValid", false), true);
  EXPECT_EQ(kept["Credentials"].value("Username", ""), "dan@example.test");
  auto events = loginEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("status", -1), 0);
  EXPECT_EQ(events[0]["attributes"], (Json{{"login_back_pressed", false}}));
  auto loginSpans = spansNamed("login.activity");
  ASSERT_EQ(loginSpans.size(), 1u);
  EXPECT_TRUE(loginSpans[0].status().isOk());
  EXPECT_EQ(attribute(loginSpans[0], "login.broken"), "false");
  EXPECT_EQ(loginSpans[0].parentSpanId()->hexString(), spansNamed("link_service")[0].spanId().hexString());
  EXPECT_TRUE(spansNamed("link_service")[0].status().isOk());
}

TEST_F(ServiceLinkingTest, AFailedPushStillLinksAndKeepsTheChangeToSend) {
  backend.inject({"PATCH", detail::settings::accountHost, kLinkedPath, {500, {}, "", "text/plain"}, 2});
  auto kids = service("Kidstube");
  auto outcome = startLink(kids);
  awaitSignIn();
  EXPECT_TRUE(linkScreens->signIns[0].wasBroken) << "its stored login is broken";
  linkScreens->finishSignIn(validation(true), false, true);
  awaitOutcome(outcome);
  EXPECT_TRUE(outcome->linked);
  EXPECT_EQ(outcome->error, nullptr);
  ASSERT_NE(kids->link(), nullptr);
  EXPECT_FALSE(kids->link()->isBroken());
  EXPECT_EQ(userStore.getChannelLoginInfoCacheChanges().count("kids"), 1u) << "sent by the next push";
  EXPECT_EQ(attribute(spansNamed("login.activity")[0], "login.broken"), "true");
  EXPECT_TRUE(logger->contains("Link service Kidstube sync error"));
}

TEST_F(ServiceLinkingTest, AServiceWithProfilesGoesThroughTheProfileScreen) {
  struct Case {
    const char* what;
    bool brokenBefore;
    bool chooses;
    std::int64_t mode;
  };
  for (const auto& c :
       {Case{"first link, a profile chosen", false, true, 0}, Case{"relink, a profile chosen", true, true, 2},
        Case{"first link, left without a profile", false, false, 0}}) {
    SCOPED_TRACE(c.what);
    const auto eventsBefore = loginEvents(0).size();
    linkScreens->signIns.clear();
    linkScreens->profiles.clear();
    backend.clearRequests();
    auto flix = channel("Streamflix");
    flix->LoginInfo = nullptr;
    if (c.brokenBefore) {
      auto broken = std::make_shared<ChannelLoginInfo>();
      broken->ID = "flix";
      broken->Username = "anna@example.test";
      broken->IsValid = true;
      broken->ValidationSuccessful = false;
      broken->RequiresValidation = true;
      broken->PreferredProfile = profile("p-kids", "Kids", true);
      broken->ProfileID = "p-kids";
      broken->PIN = "1234";
      flix->LoginInfo = broken;
    }
    auto service = this->service("Streamflix");
    service->setLink(nullptr);
    auto outcome = startLink(service);
    awaitSignIn();
    linkScreens->finishSignIn(validation(true), false, true, std::string("script();"));
    awaitProfiles();

    const auto& screen = linkScreens->profiles[0];
    const auto& arguments = screen.arguments;
    EXPECT_EQ(arguments.mode, c.mode);
    EXPECT_EQ(arguments.channelID, "flix");
    EXPECT_EQ(arguments.channelCDSUrl, flix->CDSUrl.value_or(""));
    EXPECT_EQ(arguments.parentSpan, linkScreens->signIns[0].span) << "under login.activity";
    EXPECT_EQ(arguments.localSettingsScript, "script();");
    EXPECT_EQ(arguments.userAgent, "Agent/2.0");
    ASSERT_NE(arguments.loginInfo, nullptr);
    EXPECT_EQ(arguments.loginInfo->Username, "dan@example.test");
    EXPECT_EQ(arguments.loginInfo->PIN, c.brokenBefore ? std::optional<std::string>("1234") : std::nullopt)
        << "the earlier choice goes to the PIN check";
    EXPECT_EQ(linkScreens->snapshots, 0) << "removed once the profile screen is shown";
    auto shownScreen = screen.screen.lock();
    ASSERT_NE(shownScreen, nullptr);
    EXPECT_EQ(shownScreen->modalPresentationStyle(),
              platform::ui::ViewController::ModalPresentationStyle::OverFullScreen);
    EXPECT_FALSE(ui->transitions.back().animated);
    EXPECT_EQ(outcome->calls, 0);

    auto info = arguments.loginInfo;
    if (c.chooses) {
      info->PreferredProfile = profile("p-anna", "Anna", false);
      info->ProfileID = "p-anna";
      linkScreens->finishProfiles(true, true, info, nullptr, false);
    } else {
      auto empty = std::make_shared<ChannelLoginInfo>();
      empty->ID = "flix";
      linkScreens->finishProfiles(false, false, empty, detail::Errors::createErrorServiceLoginFailed(), true);
    }
    awaitOutcome(outcome);
    const auto events = loginEvents(eventsBefore + 1);
    ASSERT_EQ(events.size(), eventsBefore + 1);
    const auto& event = events.back();
    if (c.chooses) {
      EXPECT_TRUE(outcome->linked);
      EXPECT_EQ(outcome->error, nullptr);
      ASSERT_NE(service->link(), nullptr);
      EXPECT_EQ(service->link()->profileName(), "Anna");
      EXPECT_EQ(stored("flix")["Credentials"].value("ProfileID", ""), "p-anna");
      EXPECT_EQ(event.value("status", -1), 0);
    } else {
      EXPECT_FALSE(outcome->linked);
      EXPECT_EQ(codeOf(outcome->error), ErrorCodeServiceLoginFailed);
      EXPECT_EQ(service->link(), nullptr);
      EXPECT_FALSE(userStore.getChannelLoginInfo("flix")->IsValid) << "the login is dropped";
      EXPECT_EQ(pushes(), 0u);
      EXPECT_EQ(event.value("status", -1), 1);
    }
    EXPECT_EQ(event["attributes"], (Json{{"login_back_pressed", false}, {"profiles_back_pressed", !c.chooses}}));
    EXPECT_EQ(spansNamed("login.activity").back().status().isOk(), c.chooses);
  }
}

TEST_F(ServiceLinkingTest, ManagingOpensTheProfileScreenOnlyForALinkedServiceWithProfiles) {
  struct Case {
    const char* what;
    std::string service;
    std::int64_t code;
  };
  for (const auto& c :
       {Case{"not listed", "Nowhere TV", ErrorCodeServiceTemporarilyUnavailable},
        Case{"never linked", "Newsroom", ErrorCodeServiceLoginFailed}, Case{"no profiles", "Kidstube", 0}}) {
    auto [managed, error] = manage(service(c.service));
    EXPECT_EQ(codeOf(error), c.code) << c.what;
    EXPECT_EQ(managed->name(), c.service) << c.what;
  }
  EXPECT_TRUE(linkScreens->profiles.empty());
  auto spans = spansNamed("manage_linked_service");
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_TRUE(spans[0].status().isError());
  EXPECT_TRUE(spans[2].status().isOk());

  auto flix = channel("Streamflix");
  auto linked = std::make_shared<ChannelLoginInfo>();
  linked->ID = "flix";
  linked->Username = "anna@example.test";
  linked->IsValid = true;
  linked->ValidationSuccessful = true;
  linked->RequiresValidation = false;
  linked->PreferredProfile = profile("p-anna", "Anna", false);
  flix->LoginInfo = linked;
  auto service = this->service("Streamflix");
  int calls = 0;
  ErrorPtr error = detail::Errors::createErrorUnknown();
  connect->manageLinkedService(service, nullptr, [&](ServicePtr, ErrorPtr e) {
    ++calls;
    error = std::move(e);
  });
  awaitProfiles();
  const auto& arguments = linkScreens->profiles[0].arguments;
  EXPECT_EQ(arguments.mode, 1);
  EXPECT_NE(arguments.loginInfo, linked) << "a copy of the stored login";
  EXPECT_EQ(arguments.loginInfo->Username, "anna@example.test");
  EXPECT_EQ(arguments.localSettingsScript, std::nullopt);
  auto info = arguments.loginInfo;
  info->PreferredProfile = profile("p-kids", "Kids", true);
  info->ProfileID = "p-kids";
  info->PIN = "1234";
  linkScreens->finishProfiles(true, true, info, nullptr, false);
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  pumpPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error, nullptr);
  ASSERT_NE(service->link(), nullptr);
  EXPECT_EQ(service->link()->profileName(), "Kids");
  EXPECT_TRUE(service->link()->isProfilePINProtected());
  EXPECT_EQ(stored("flix")["Credentials"].value("ProfileID", ""), "p-kids");
  auto activity = spansNamed("profiles.activity");
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(attribute(activity[0], "profiles.mode"), "1");
  EXPECT_EQ(activity[0].parentSpanId()->hexString(), spansNamed("manage_linked_service").back().spanId().hexString());
}

// Known fault: the unlink leaves a login record with only the channel's ID, and managing the
// service then opened the profile screen for a service that is not linked.
TEST_F(ServiceLinkingTest, ManagingAnUnlinkedServiceAnswersTheLoginError) {
  auto linked = std::make_shared<ChannelLoginInfo>();
  linked->ID = "flix";
  linked->Username = "anna@example.test";
  linked->ValidationSuccessful = true;
  linked->PreferredProfile = profile("p-anna", "Anna", false);
  ASSERT_TRUE(userStore.setChannelLoginInfo("flix", "Streamflix", true, linked, true));
  channel("Streamflix")->LoginInfo = linked;
  auto flix = service("Streamflix");
  ASSERT_EQ(std::get<1>(await<ServicePtr, ErrorPtr>([&](auto done) { connect->unlinkService(flix, nullptr, done); })),
            nullptr);

  int calls = 0;
  ErrorPtr error;
  connect->manageLinkedService(flix, nullptr, [&](ServicePtr, ErrorPtr e) {
    ++calls;
    error = std::move(e);
  });
  ASSERT_TRUE(pumpUntil([&] { return calls > 0 || !linkScreens->profiles.empty(); }));
  pumpPending();
  EXPECT_TRUE(linkScreens->profiles.empty()) << "no profile screen for a service that is not linked";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(codeOf(error), ErrorCodeServiceLoginFailed);
  EXPECT_TRUE(spansNamed("manage_linked_service").back().status().isError());
}

TEST_F(ServiceLinkingTest, AProfileScreenWithoutALoginInfoLeavesTheChannelAndTheStoreInStep) {
  auto flix = channel("Streamflix");
  auto linked = std::make_shared<ChannelLoginInfo>();
  linked->ID = "flix";
  linked->Username = "anna@example.test";
  linked->ValidationSuccessful = true;
  linked->RequiresValidation = false;
  linked->PreferredProfile = profile("p-anna", "Anna", false);
  ASSERT_TRUE(userStore.setChannelLoginInfo("flix", "Streamflix", true, linked, true));
  flix->LoginInfo = linked;
  int calls = 0;
  ErrorPtr error;
  connect->manageLinkedService(service("Streamflix"), nullptr, [&](ServicePtr, ErrorPtr e) {
    ++calls;
    error = std::move(e);
  });
  awaitProfiles();
  linkScreens->finishProfiles(false, true, nullptr, detail::Errors::createErrorUnknown(), false);
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  pumpPending();
  EXPECT_EQ(codeOf(error), ErrorCodeUnknown);
  EXPECT_EQ(flix->LoginInfo, linked) << "the channel keeps its login";
  auto kept = userStore.getChannelLoginInfo("flix");
  ASSERT_NE(kept, nullptr) << "and so does the store";
  EXPECT_EQ(kept->Username, linked->Username);
  EXPECT_TRUE(kept->IsValid);
  ASSERT_NE(kept->PreferredProfile, nullptr);
  EXPECT_EQ(kept->PreferredProfile->ID, "p-anna");
}

TEST_F(ServiceLinkingTest, UnlinkingForgetsTheLoginAndTheRememberedForm) {
  userStore.setChannelWebViewInputFieldsInfo(
      "kids", detail::WebViewInputElementsData::loadFromDictionary(
                  Json{{"inputElements", Json::array({Json{{"id", "user"}, {"name", "user"}, {"value", "cara"}}})}}));
  auto kids = service("Kidstube");
  ASSERT_NE(kids->link(), nullptr);
  auto [service, error] = await<ServicePtr, ErrorPtr>([&](auto done) { connect->unlinkService(kids, nullptr, done); });
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(service, kids);
  EXPECT_EQ(kids->link(), nullptr);
  const auto info = channel("Kidstube")->LoginInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ID, "kids");
  EXPECT_EQ(info->Username, std::nullopt);
  EXPECT_FALSE(userStore.getChannelLoginInfo("kids")->IsValid);
  EXPECT_EQ(userStore.getChannelWebViewInputFieldsInfo("kids"), nullptr);
  const Json kept = stored("kids");
  EXPECT_EQ(kept.value("IsValid", true), false);
  EXPECT_TRUE(kept["Credentials"]["CachedState"].is_null()) << "no cookies or state of the old sign-in";
  EXPECT_TRUE(spansNamed("unlink_service")[0].status().isOk());
  auto [linked, listError] = list(&Connect::fetchLinkedServices);
  EXPECT_EQ(listError, nullptr);
  EXPECT_EQ(linked.size(), 1u) << "only the other linked service";
  for (const auto& s : linked) EXPECT_NE(s->name(), "Kidstube");
}

TEST_F(ServiceLinkingTest, UnlinkingOfflineIsPushedLaterAndAnUnknownServiceIsRefused) {
  backend.inject({"PATCH", detail::settings::accountHost, kLinkedPath, {503, {}, "", "text/plain"}, 2});
  auto [service, error] =
      await<ServicePtr, ErrorPtr>([&](auto done) { connect->unlinkService(this->service("Kidstube"), nullptr, done); });
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(userStore.getChannelLoginInfoCacheChanges().count("kids"), 1u);
  EXPECT_TRUE(stored("kids").value("IsValid", false)) << "the back-end has not heard of it yet";

  auto [unknown, unknownError] = await<ServicePtr, ErrorPtr>(
      [&](auto done) { connect->unlinkService(this->service("Nowhere TV"), nullptr, done); });
  EXPECT_EQ(codeOf(unknownError), ErrorCodeServiceTemporarilyUnavailable);
  EXPECT_TRUE(spansNamed("unlink_service").back().status().isError());

  // A pull does not undo the unlink; the next push sends it.
  auto [linked, listError] = list(&Connect::fetchLinkedServices);
  for (const auto& s : linked) EXPECT_NE(s->name(), "Kidstube");
  auto [again, againError] =
      await<ServicePtr, ErrorPtr>([&](auto done) { connect->unlinkService(this->service("Newsroom"), nullptr, done); });
  EXPECT_EQ(againError, nullptr);
  EXPECT_FALSE(stored("kids").value("IsValid", true));
}

TEST_F(ServiceLinkingTest, ASecondLinkWaitsUntilTheFirstHasAnswered) {
  std::vector<std::string> answers;
  connect->linkService(service("Newsroom"), nullptr,
                       [&](ServicePtr s, bool, ErrorPtr) { answers.push_back(s->name().value_or("?")); });
  awaitSignIn();
  connect->linkService(service("Nowhere TV"), nullptr, [&](ServicePtr s, bool, ErrorPtr e) {
    answers.push_back(s->name().value_or("?") + " " + std::to_string(codeOf(e)));
  });
  pumpPending();
  EXPECT_TRUE(answers.empty()) << "the second link is held back while the user signs in";
  EXPECT_EQ(linkScreens->signIns.size(), 1u);
  linkScreens->finishSignIn(nullptr, true, false);
  ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"Newsroom", "Nowhere TV -20003"}));
}

TEST_F(ServiceLinkingTest, EveryRoadRefusesANullService) {
  auto [linked, error] = [&] {
    auto outcome = startLink(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return outcome->calls > 0; }));
    return std::make_pair(outcome->linked, outcome->error);
  }();
  EXPECT_FALSE(linked);
  EXPECT_EQ(codeOf(error), ErrorCodeInvalidArgument);
  for (auto road : {&Connect::manageLinkedService, &Connect::unlinkService}) {
    auto [service, roadError] =
        await<ServicePtr, ErrorPtr>([&](auto done) { ((*connect).*road)(nullptr, nullptr, done); });
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(codeOf(roadError), ErrorCodeInvalidArgument);
  }
}

}  // namespace
}  // namespace ztk::test
