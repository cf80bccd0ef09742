// The endpoint client against the local back-end: every endpoint's verb, path, query and
// body; the records read from the fixtures; answers of the wrong shape; escaping of
// identifiers; the settings spans; bodies that cannot be made and are never logged.
#include <gtest/gtest.h>

#include <functional>

#include "Services/Rest/RestBuildSettings.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using backend::ScriptedAnswer;

template <class T>
std::optional<std::string> idOf(const T& record) {
  return record.ID;
}
std::optional<std::string> idOf(const LegalConsent& consent) { return consent.id; }

template <class T>
std::vector<std::string> idsOf(const RestClient::List<T>& list) {
  std::vector<std::string> ids;
  if (list) {
    for (const auto& record : *list) ids.push_back(idOf(*record).value_or("<none>"));
  }
  return ids;
}

std::shared_ptr<ChannelLoginInfo> loginInfo(const std::string& username, const std::string& password) {
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ID = "flix";
  info->Username = username;
  info->Password = password;
  return info;
}

Date at(const std::string& wire) { return *fromJsonString(wire); }

class RestClientTest : public test::BackendFixture {
 protected:
  const std::string cds = LocalBackend::channelBase(0);
  const std::string contentHost = settings::contentHost;
  const std::string accountHost = settings::accountHost;
  const std::string cdsHost = "cds1" + std::string(settings::contentDomainSuffix);
};

TEST_F(RestClientTest, EveryEndpointSendsItsVerbPathAndBody) {
  using Done = std::function<void()>;
  auto creds = std::make_shared<Credentials>();
  auto webData = std::make_shared<ChannelCredentialsWebViewData>();
  auto event = std::make_shared<ProviderTelemetryEvent>();
  const auto since = at("2024-05-01T10:00:00.000000Z");
  const std::string sinceQuery = "filter%5Bupdated_gt%5D=2024-05-01T10:00:00.000000Z";
  const std::string octet = "application/octet-stream", json = "application/json";
  struct Case {
    std::string label;
    std::function<void(Done)> call;
    std::string method, host, rawPath, query, contentType;
  };
  const std::vector<Case> cases = {
      {"config", [&](Done d) { client.globalGetConfig(nullptr, [d](auto, auto) { d(); }); }, "GET", contentHost,
       "/api/v1/global/config", "", ""},
      {"categories", [&](Done d) { client.contentGetPersonalizedCategories(nullptr, [d](auto, auto) { d(); }); }, "GET",
       contentHost, "/api/v1/content/personal/category", "", ""},
      {"channels", [&](Done d) { client.contentGetChannels(cds, nullptr, [d](auto, auto) { d(); }); }, "GET", cdsHost,
       "/api/v10/content", "", ""},
      {"children", [&](Done d) { client.contentGetChildren(cds, "flix-list", nullptr, [d](auto, auto) { d(); }); },
       "GET", cdsHost, "/api/v10/content/flix-list", "", ""},
      {"search", [&](Done d) { client.contentSearch(cds, "flix", "Either/Or? #1", nullptr, [d](auto, auto) { d(); }); },
       "GET", cdsHost, "/api/v10/content/flix/search/Either%2FOr%3F%20%231", "", ""},
      {"details", [&](Done d) { client.contentGetDetails(cds, "v-harbour", nullptr, [d](auto, auto) { d(); }); }, "GET",
       cdsHost, "/api/v10/content/v-harbour/details", "", ""},
      {"details of a climbing id",
       [&](Done d) {
         client.contentGetDetails(cds, "../../../v1/services/linked?x", nullptr, [d](auto, auto) { d(); });
       },
       "GET", cdsHost, "/api/v10/content/..%2F..%2F..%2Fv1%2Fservices%2Flinked%3Fx/details", "", ""},
      {"children of a dot-dot id",
       [&](Done d) { client.contentGetChildren(cds, "..", nullptr, [d](auto, auto) { d(); }); }, "GET", cdsHost,
       "/api/v10/content/%2E%2E", "", ""},
      {"personal",
       [&](Done d) {
         client.contentGetPersonalWithCredentials(cds, "flix", std::nullopt, nullptr, nullptr,
                                                  [d](auto, auto) { d(); });
       },
       "POST", cdsHost, "/api/v10/content/flix/personal", "", octet},
      {"personal, empty profile",
       [&](Done d) {
         client.contentGetPersonalWithCredentials(cds, "flix", "", nullptr, nullptr, [d](auto, auto) { d(); });
       },
       "POST", cdsHost, "/api/v10/content/flix/personal", "", octet},
      {"personal of a profile",
       [&](Done d) {
         client.contentGetPersonalWithCredentials(cds, "flix", "p/kids", nullptr, nullptr, [d](auto, auto) { d(); });
       },
       "POST", cdsHost, "/api/v10/content/flix/personal/p%2Fkids", "", octet},
      {"small masthead",
       [&](Done d) { client.contentImageGetSmallUnbakedMastheadImage(cds, "flix", nullptr, [d](auto, auto) { d(); }); },
       "GET", cdsHost, "/api/v10/content/flix/image/masthead", "size=small&type=unbaked", ""},
      {"medium masthead",
       [&](Done d) {
         client.contentImageGetMediumUnbakedMastheadImage(cds, "flix", nullptr, [d](auto, auto) { d(); });
       },
       "GET", cdsHost, "/api/v10/content/flix/image/masthead", "size=medium&type=unbaked", ""},
      {"image", [&](Done d) { client.imageGetSmallImage(cds, "img-1", 2, nullptr, [d](auto, auto) { d(); }); }, "GET",
       cdsHost, "/api/v10/image/img-1", "size=small&sizingmode=2", ""},
      {"web-login config",
       [&](Done d) {
         client.settingsGetChannelCredentialsWebViewConfig(nullptr, cds, "flix", nullptr, [d](auto, auto) { d(); });
       },
       "GET", cdsHost, "/api/v10/settings/flix/credentials/webview/config", "", ""},
      {"web-login validation",
       [&](Done d) {
         client.settingsValidateWebViewLogin(nullptr, cds, "flix", webData, nullptr, [d](auto, auto) { d(); });
       },
       "POST", cdsHost, "/api/v10/settings/flix/credentials/webview/validate", "", octet},
      {"profiles",
       [&](Done d) { client.settingsGetProfiles(nullptr, cds, "flix", creds, nullptr, [d](auto, auto) { d(); }); },
       "POST", cdsHost, "/api/v10/settings/flix/credentials/profiles", "", octet},
      {"profile validation",
       [&](Done d) { client.settingsValidateProfile(nullptr, cds, "flix", creds, nullptr, [d](auto, auto) { d(); }); },
       "POST", cdsHost, "/api/v10/settings/flix/credentials/profiles/validate", "", octet},
      {"linked services", [&](Done d) { client.apiGetLinkedServices(std::nullopt, nullptr, [d](auto, auto) { d(); }); },
       "GET", accountHost, "/v1/services/linked", "", ""},
      {"linked services since", [&](Done d) { client.apiGetLinkedServices(since, nullptr, [d](auto, auto) { d(); }); },
       "GET", accountHost, "/v1/services/linked", sinceQuery, ""},
      {"linked services update",
       [&](Done d) { client.apiUpdateLinkedServices({}, since, nullptr, [d](auto, auto) { d(); }); }, "PATCH",
       accountHost, "/v1/services/linked", sinceQuery, json},
      {"provider telemetry", [&](Done d) { client.apiPostProviderTelemetryEvent(event, nullptr, [d](auto) { d(); }); },
       "POST", accountHost, "/v1/services/telemetry", "", json},
      {"legal consents", [&](Done d) { client.apiGetLegalConsents(nullptr, [d](auto, auto) { d(); }); }, "GET",
       accountHost, "/v1/legal/consents", "filter[actionable]=true", ""},
      {"grant", [&](Done d) { client.apiUpdateLegalConsent("c-terms", true, nullptr, [d](auto, auto) { d(); }); },
       "POST", accountHost, "/v1/legal/consents/c-terms/grant", "", ""},
      {"revoke", [&](Done d) { client.apiUpdateLegalConsent("c-terms", false, nullptr, [d](auto, auto) { d(); }); },
       "POST", accountHost, "/v1/legal/consents/c-terms/revoke", "", ""},
      {"snooze", [&](Done d) { client.apiUpdateLegalConsent("c/x", std::nullopt, nullptr, [d](auto, auto) { d(); }); },
       "POST", accountHost, "/v1/legal/consents/c%2Fx/snooze", "", ""},
  };
  for (const auto& c : cases) {
    backend.clearRequests();
    await<>([&](auto done) { c.call(done); });
    EXPECT_TRUE(lastOnMainQueue) << c.label;
    auto seen = backend.requests();
    ASSERT_EQ(seen.size(), 1u) << c.label;
    const auto& r = seen[0];
    EXPECT_EQ(r.method, c.method) << c.label;
    EXPECT_EQ(r.header("Host"), c.host) << c.label;
    EXPECT_EQ(r.rawPath, c.rawPath) << c.label;
    EXPECT_EQ(r.query, c.query) << c.label;
    EXPECT_EQ(r.header("Content-Type"), c.contentType) << c.label;
    if (c.contentType.empty() && c.method == "POST") {
      EXPECT_EQ(r.body, "") << c.label;
    }
    EXPECT_EQ(r.header("x-kvr-sdk-key"), settings::defaultAppToken) << c.label;
  }
}

TEST_F(RestClientTest, ContentRecordsComeFromTheFixtures) {
  auto [config, configError] =
      await<std::shared_ptr<GlobalConfig>, ErrorPtr>([&](auto done) { client.globalGetConfig(nullptr, done); });
  ASSERT_TRUE(config && config->CDSUrls);
  EXPECT_EQ(*config->CDSUrls, LocalBackend::contentBases());

  auto [channels, channelsError] =
      await<RestClient::List<Channel>, ErrorPtr>([&](auto done) { client.contentGetChannels(cds, nullptr, done); });
  EXPECT_EQ(idsOf(channels), (std::vector<std::string>{"flix", "cine", "radio", "legacy"}));
  EXPECT_EQ(channels->at(0)->Name, "Streamflix") << "a non-empty short name is the name";
  EXPECT_EQ(codeOf(channelsError), 0);

  auto [children, childrenError] = await<RestClient::List<ContentItem>, ErrorPtr>(
      [&](auto done) { client.contentGetChildren(cds, "flix-list", nullptr, done); });
  EXPECT_EQ(idsOf(children), (std::vector<std::string>{"flix-docs", "v-glacier"}));

  auto [found, searchError] = await<std::shared_ptr<SearchResults>, ErrorPtr>(
      [&](auto done) { client.contentSearch(cds, "flix", "either/or?", nullptr, done); });
  ASSERT_NE(found, nullptr) << "terms with / and ? stay in their segment";
  EXPECT_EQ(found->ID, "search-either/or?");
  ASSERT_EQ(found->Results.size(), 1u);
  EXPECT_EQ(found->Results[0]->ID, "v-slash");

  auto [details, detailsError] = await<std::shared_ptr<ContentItem>, ErrorPtr>(
      [&](auto done) { client.contentGetDetails(cds, "v-harbour", nullptr, done); });
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->EstimatedDuration, 5460);

  auto [missing, missingError] = await<std::shared_ptr<ContentItem>, ErrorPtr>(
      [&](auto done) { client.contentGetDetails(cds, "v-unknown", nullptr, done); });
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(codeOf(missingError), ErrorCodeServiceContentNotFound);

  auto [categories, categoriesError] = await<RestClient::List<ContentItem>, ErrorPtr>(
      [&](auto done) { client.contentGetPersonalizedCategories(nullptr, done); });
  EXPECT_EQ(idsOf(categories), (std::vector<std::string>{"cat-new", "cat-kids"}));
}

TEST_F(RestClientTest, PersonalContentPostsTheLoginInfosCredentialsEncrypted) {
  auto info = loginInfo("anna@example.test", "harbour-1");
  info->ProfileID = "p-anna";
  info->PreferredProfile = std::make_shared<ChannelProfile>();  // not part of the credentials
  auto [answer, error] = await<std::shared_ptr<ContentBrowseWithCredentialsResponse>, ErrorPtr>(
      [&](auto done) { client.contentGetPersonalWithCredentials(cds, "flix", "p-kids", info, nullptr, done); });
  EXPECT_EQ(codeOf(error), 0);
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->ContentItems.size(), 1u);
  EXPECT_EQ(answer->ContentItems[0]->Name, "Cartoons");
  EXPECT_EQ(answer->CredentialsCachedStateVersion, 1);
  EXPECT_TRUE(answer->CredentialsCachedState.has_value());

  auto posted = backend.requests("POST", "/api/v10/content/flix/personal/p-kids");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body.find("harbour-1"), std::string::npos) << "never in clear text";
  if (LocalBackend::canDecryptBodies()) {
    auto plaintext = LocalBackend::decryptBody(posted[0].body);
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(Json::parse(*plaintext), info->Credentials::toDictionary());

    auto [refused, refusal] = await<std::shared_ptr<ContentBrowseWithCredentialsResponse>, ErrorPtr>([&](auto done) {
      client.contentGetPersonalWithCredentials(cds, "flix", std::nullopt, loginInfo("anna@example.test", "wrong"),
                                               nullptr, done);
    });
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(codeOf(refusal), ErrorCodeServiceLoginFailed);
  }
}

TEST_F(RestClientTest, SettingsCallsRunUnderSpansThatTellTheOutcome) {
  if (!LocalBackend::canDecryptBodies()) GTEST_SKIP() << "the back-end checks logins only with the test key set";
  auto parent = telemetry.createSpan("link_service");
  auto [config, configError] = await<std::shared_ptr<ChannelCredentialsWebViewConfig>, ErrorPtr>(
      [&](auto done) { client.settingsGetChannelCredentialsWebViewConfig(parent, cds, "flix", nullptr, done); });
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->UserAgent, "FlixAgent/1.0");

  auto good = std::make_shared<ChannelCredentialsWebViewData>();
  good->Fields = StringMap{{"email", "anna@example.test"}, {"password", "harbour-1"}};
  auto [validation, validationError] = await<std::shared_ptr<CredentialsValidation>, ErrorPtr>(
      [&](auto done) { client.settingsValidateWebViewLogin(parent, cds, "flix", good, nullptr, done); });
  ASSERT_NE(validation, nullptr);
  EXPECT_TRUE(validation->Success);

  auto credentials = loginInfo("anna@example.test", "harbour-1");
  auto [profiles, profilesError] = await<RestClient::List<ChannelProfile>, ErrorPtr>(
      [&](auto done) { client.settingsGetProfiles(parent, cds, "flix", credentials, nullptr, done); });
  EXPECT_EQ(idsOf(profiles), (std::vector<std::string>{"p-anna", "p-kids"}));

  credentials->ProfileID = "p-kids";
  credentials->PIN = "0000";
  auto [rejected, pinError] = await<std::shared_ptr<CredentialsValidation>, ErrorPtr>(
      [&](auto done) { client.settingsValidateProfile(parent, cds, "flix", credentials, nullptr, done); });
  EXPECT_EQ(rejected, nullptr);
  EXPECT_EQ(codeOf(pinError), ErrorCodeServiceProfilePinMismatch);

  // A validation that is read but not successful ends its span with an error status, without
  // an error event.
  backend.inject({"POST", "", "*/webview/validate", {200, {}, R"({"Success": false})", "application/json"}});
  auto [unsuccessful, unsuccessfulError] = await<std::shared_ptr<CredentialsValidation>, ErrorPtr>(
      [&](auto done) { client.settingsValidateWebViewLogin(parent, cds, "flix", good, nullptr, done); });
  ASSERT_NE(unsuccessful, nullptr);
  EXPECT_EQ(codeOf(unsuccessfulError), 0);
  parent->end();

  struct Expected {
    const char* name;
    std::vector<bool> ok;  // per call, in order
  };
  const Expected expected[] = {{"rest_client.settings.webview.get_config", {true}},
                               {"rest_client.settings.webview.validate_login", {true, false}},
                               {"rest_client.settings.get_profiles", {true}},
                               {"rest_client.settings.validate_profile", {false}}};
  const auto parentSpans = spansNamed("link_service");
  ASSERT_EQ(parentSpans.size(), 1u);
  for (const auto& e : expected) {
    auto spans = spansNamed(e.name);
    ASSERT_EQ(spans.size(), e.ok.size()) << e.name;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].status().isOk(), e.ok[i]) << e.name << " " << i;
      EXPECT_EQ(spans[i].status().isError(), !e.ok[i]) << e.name << " " << i;
      EXPECT_EQ(attribute(spans[i], "service.id"), "flix") << e.name;
      ASSERT_TRUE(spans[i].parentSpanId()) << e.name;
      EXPECT_EQ(spans[i].parentSpanId()->hexString(), parentSpans[0].spanId().hexString()) << e.name;
    }
  }
  EXPECT_EQ(attribute(spansNamed("rest_client.settings.get_profiles")[0], "service.profile.count"), "2");
  EXPECT_TRUE(spansNamed("rest_client.settings.webview.validate_login")[1].events().empty());
  auto failed = spansNamed("rest_client.settings.validate_profile")[0].events();
  ASSERT_EQ(failed.size(), 1u) << "the transport's error is attached";
  EXPECT_EQ(failed[0].name(), "exception");
}

TEST_F(RestClientTest, AccountRecordsComeInTheDataMember) {
  auto [all, allError] = await<RestClient::List<ChannelLoginInfo>, ErrorPtr>(
      [&](auto done) { client.apiGetLinkedServices(std::nullopt, nullptr, done); });
  EXPECT_EQ(idsOf(all), (std::vector<std::string>{"cine", "kids"}));
  EXPECT_TRUE(all->at(0)->ValidationSuccessful);
  EXPECT_FALSE(all->at(1)->ValidationSuccessful) << "IsBroken 1";

  auto [recent, recentError] = await<RestClient::List<ChannelLoginInfo>, ErrorPtr>(
      [&](auto done) { client.apiGetLinkedServices(at("2024-05-01T12:00:00.000000Z"), nullptr, done); });
  EXPECT_EQ(idsOf(recent), (std::vector<std::string>{"kids"}));

  auto changed = loginInfo("anna@example.test", "harbour-1");
  changed->ValidationSuccessful = true;
  auto [stored, storedError] = await<RestClient::List<ChannelLoginInfo>, ErrorPtr>(
      [&](auto done) { client.apiUpdateLinkedServices({changed}, at("2024-05-02T10:00:00.000000Z"), nullptr, done); });
  EXPECT_EQ(idsOf(stored), (std::vector<std::string>{"flix"}));
  EXPECT_GT(stored->at(0)->Updated, at("2024-05-02T10:00:00.000000Z"));
  const Json held = backend.linkedServices();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[2]["Credentials"]["Password"], "harbour-1");
  EXPECT_EQ(held[2]["IsBroken"], false);

  auto event = std::make_shared<ProviderTelemetryEvent>();
  event->StreamingServiceID = "flix";
  event->Action = 1;
  auto [eventError] = await<ErrorPtr>([&](auto done) { client.apiPostProviderTelemetryEvent(event, nullptr, done); });
  EXPECT_EQ(codeOf(eventError), 0);
  ASSERT_EQ(backend.telemetryEvents().size(), 1u);
  EXPECT_EQ(backend.telemetryEvents()[0], event->toDictionary());

  auto [consents, consentsError] =
      await<RestClient::List<LegalConsent>, ErrorPtr>([&](auto done) { client.apiGetLegalConsents(nullptr, done); });
  EXPECT_EQ(idsOf(consents), (std::vector<std::string>{"c-terms", "c-news"}));
  EXPECT_TRUE(consents->at(0)->isRequired());

  auto [granted, grantError] = await<std::shared_ptr<LegalConsent>, ErrorPtr>(
      [&](auto done) { client.apiUpdateLegalConsent("c-terms", true, nullptr, done); });
  ASSERT_NE(granted, nullptr);
  EXPECT_EQ(granted->status, 1);
  EXPECT_FALSE(granted->isRequired());
}

TEST_F(RestClientTest, ARefusedAccessTokenIsRenewedAtTheAccountBackEnd) {
  backend.requireAccessToken("access-0");
  backend.acceptRefreshToken("refresh-0");
  settings.setUserTokens(std::make_shared<UserTokens>("stale", "refresh-0"));
  auto [channels, error] =
      await<RestClient::List<Channel>, ErrorPtr>([&](auto done) { client.contentGetChannels(cds, nullptr, done); });
  EXPECT_EQ(codeOf(error), 0);
  EXPECT_TRUE(channels);
  EXPECT_EQ(settings.userTokens()->AccessToken(), "access-1");
  EXPECT_EQ(settings.userTokens()->RefreshToken(), "refresh-1");
  auto refreshes = backend.requests("POST", "/v1/auth/refresh-token");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].header("Authorization"), "Bearer refresh-0");
  auto sent = backend.requests("GET", "/api/v10/content");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer stale");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-1");

  // A refresh token the back-end refuses, and no host to ask: the call fails with the 401.
  backend.requireAccessToken("access-9");
  backend.acceptRefreshToken(std::nullopt);
  auto [refused, refusal] =
      await<RestClient::List<Channel>, ErrorPtr>([&](auto done) { client.contentGetChannels(cds, nullptr, done); });
  EXPECT_FALSE(refused);
  EXPECT_EQ(codeOf(refusal), ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(backend.requests("POST", "/v1/auth/refresh-token").size(), 2u);
}

// Answers that do not have the record's shape give none and no error; mapped statuses give
// none and their error.
TEST_F(RestClientTest, AnswersOfTheWrongShapeGiveNoRecord) {
  struct Case {
    const char* label;
    ScriptedAnswer answer;
    int times;
    std::optional<std::size_t> listed;  // none: no list
    std::int64_t code;
  };
  const Case cases[] = {
      {"object instead of array", {200, {}, R"({"ID": "flix"})", "application/json"}, 1, std::nullopt, 0},
      {"not JSON", {200, {}, "<html>", "text/html"}, 1, std::nullopt, 0},
      {"empty body", {200, {}, "", "application/json"}, 1, std::nullopt, 0},
      {"empty array", {200, {}, "[]", "application/json"}, 1, 0u, 0},
      {"elements that are no record", {200, {}, R"([1, "x", null, {"ID": "a"}, []])", "application/json"}, 1, 1u, 0},
      {"433 is read like a success", {433, {}, R"([{"ID": "a"}])", "application/json"}, 1, 1u, 0},
      {"500 twice", {500, {}, R"([{"ID": "a"}])", "application/json"}, 2, std::nullopt, ErrorCodeNetworkRequestFailed},
      {"410", {410, {}, "[]", "application/json"}, 1, std::nullopt, ErrorCodeSDKVersionNotSupported},
  };
  for (const auto& c : cases) {
    backend.inject({"GET", "", "/api/v10/content", c.answer, c.times});
    auto [list, error] =
        await<RestClient::List<Channel>, ErrorPtr>([&](auto done) { client.contentGetChannels(cds, nullptr, done); });
    EXPECT_EQ(list ? std::optional<std::size_t>(list->size()) : std::nullopt, c.listed) << c.label;
    EXPECT_EQ(codeOf(error), c.code) << c.label;
  }

  const std::pair<const char*, const char*> dataCases[] = {
      {"data object instead of list", R"({"data": {"ID": "cine"}})"},
      {"no data member", R"([{"ID": "cine"}])"},
      {"data null", R"({"data": null})"},
  };
  for (const auto& [label, body] : dataCases) {
    backend.inject({"GET", "", "/v1/services/linked", {200, {}, body, "application/json"}});
    auto [list, error] = await<RestClient::List<ChannelLoginInfo>, ErrorPtr>(
        [&](auto done) { client.apiGetLinkedServices(std::nullopt, nullptr, done); });
    EXPECT_FALSE(list) << label;
    EXPECT_EQ(codeOf(error), 0) << label;
  }
}

TEST_F(RestClientTest, AFailedConfigurationFetchHandsOnItsError) {
  backend.inject({"GET", "", "/api/v1/global/config", {503, {}, "", "text/plain"}, 2});
  auto [config, error] =
      await<std::shared_ptr<GlobalConfig>, ErrorPtr>([&](auto done) { client.globalGetConfig(nullptr, done); });
  EXPECT_EQ(config, nullptr);
  EXPECT_EQ(codeOf(error), ErrorCodeSystemMaintenance);
}

TEST_F(RestClientTest, AnImageWithoutIdentifierAnswersAtOnceWithoutARequest) {
  for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
    int calls = 0;
    client.imageGetSmallImage(cds, id, 1, nullptr, [&](std::optional<platform::Bytes> data, ErrorPtr error) {
      ++calls;
      EXPECT_FALSE(data);
      EXPECT_EQ(error, nullptr);
    });
    EXPECT_EQ(calls, 1) << "on the calling thread, before returning";
    EXPECT_EQ(RestClient::imageGetSmallImageUrl(cds, id, 1), std::nullopt);
  }
  EXPECT_TRUE(backend.requests().empty());

  auto [bytes, error] = await<std::optional<platform::Bytes>, ErrorPtr>(
      [&](auto done) { client.imageGetSmallImage(cds, "img-anna", 3, nullptr, done); });
  EXPECT_EQ(bytes, "image:img-anna:small:3");
}

TEST_F(RestClientTest, UrlBuildersKeepIdentifiersInTheirSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {RestClient::contentImageGetSmallImageUrl(cds, "v-1"), cds + "content/v-1/image?size=small"},
      {RestClient::contentImageGetLargeImageUrl(cds, "a/b"), cds + "content/a%2Fb/image?size=large"},
      {RestClient::contentImageGetUberLogoImageUrl(cds, "flix"), cds + "content/flix/image/overlay"},
      {*RestClient::imageGetSmallImageUrl(cds, "id?x", -1), cds + "image/id%3Fx?size=small&sizingmode=-1"},
      {RestClient::buildLinkedServiceQuery(std::nullopt), ""},
      {RestClient::buildLinkedServiceQuery(at("2024-01-02T03:04:05.123456Z")),
       "?filter%5Bupdated_gt%5D=2024-01-02T03:04:05.123456Z"},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST_F(RestClientTest, CredentialsThatCannotBeWrittenAreNotSentAndNeverLogged) {
  auto [answer, error] = await<std::shared_ptr<ContentBrowseWithCredentialsResponse>, ErrorPtr>([&](auto done) {
    client.contentGetPersonalWithCredentials(cds, "flix", std::nullopt, loginInfo("anna", "bad\xFF"), nullptr, done);
  });
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(codeOf(error), ErrorCodeInvalidArgument);
  EXPECT_TRUE(backend.requests().empty());

  // A refused push of login infos logs the failure, never the body with the password.
  backend.inject(
      {"PATCH", "", "/v1/services/linked", {500, {}, R"({"Title": "t", "Message": "m"})", "application/json"}, 2});
  auto [stored, pushError] = await<RestClient::List<ChannelLoginInfo>, ErrorPtr>([&](auto done) {
    client.apiUpdateLinkedServices({loginInfo("anna", "pw-secret-9")}, std::nullopt, nullptr, done);
  });
  EXPECT_FALSE(stored);
  EXPECT_EQ(codeOf(pushError), ErrorCodeNetworkRequestFailed);
  EXPECT_TRUE(logger->contains("failed with status 500"));
  EXPECT_FALSE(logger->contains("pw-secret-9"));
}

}  // namespace
}  // namespace ztk::detail
