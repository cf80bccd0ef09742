#include <gtest/gtest.h>

#include "Common/CredentialsExtensions.h"
#include "Common/NSArrayJSONExtensions.h"
#include "Model/CachedState.h"
#include "Model/ChannelProfile.h"
#include "Model/FetchRequest.h"
#include "Model/FetchResponse.h"
#include "Model/GetProfilesRequest.h"
#include "Model/GetProfilesResponse.h"
#include "Model/IsLoginDoneRequest.h"
#include "Model/ProviderCredentialsCachedState.h"
#include "Model/ValidateLoginRequest.h"
#include "Model/ValidateLoginResponse.h"
#include "Model/ValidateProfileRequest.h"
#include "Model/ValidateProfileResponse.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/ImageID.h"

namespace {

using namespace ztk::detail;
using ztk::Json;

TEST(ScriptMessages, AnswerStatusesAndProfiles) {
  struct Case {
    Json status;
    std::int64_t value;
  };
  const Case cases[] = {{"Success", 0}, {0, 0}, {"success", 2}, {Json(), 2}, {Json::object(), 2}, {9, 9}};
  for (const auto& c : cases) {
    Json answer = Json::object();
    if (!c.status.is_null()) answer["status"] = c.status;
    SCOPED_TRACE(answer.dump());
    EXPECT_EQ(ValidateLoginResponse::loadFromDictionary(answer)->Status, c.value);
    EXPECT_EQ(GetProfilesResponse::loadFromDictionary(answer)->Status, c.value);
    EXPECT_EQ(ValidateProfileResponse::loadFromDictionary(answer)->Status, c.value);
  }
  EXPECT_EQ(GetProfilesResponse::loadFromDictionary(Json::object())->Profiles, std::nullopt);
  auto answer = GetProfilesResponse::loadFromDictionary(Json::parse(
      R"({"profiles": [{"id": "p", "image_url": "https://img/p.png", "is_kids": true}, "x", {"id": "q", "image_url": ""}],
          "cached_state": {"cookies": [{"name": "a", "domain": ".d", "path": "/"}], "extra": {"k": "v"}}})"));
  ASSERT_EQ(answer->Profiles->size(), 2u);
  auto profiles = toChannelProfileForLSIChannelProfile(*answer->Profiles);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0]->ID, "p");
  EXPECT_TRUE(profiles[0]->IsKids);
  EXPECT_EQ(profiles[0]->ImageID, ImageID::fromUrl(std::string("https://img/p.png")));
  EXPECT_NE(profiles[0]->ImageID, std::nullopt);
  EXPECT_EQ(profiles[1]->ImageID, std::nullopt);
  ASSERT_NE(answer->CachedState, nullptr);
  EXPECT_EQ(answer->CachedState->Cookies->at(0)->Name, "a");

  auto validated = ValidateLoginResponse::loadFromDictionary(
      Json{{"message", "m"}, {"optional_url", "https://o"}, {"username", "u"}, {"cached_state", "x"}});
  EXPECT_EQ(validated->OptionalUrl, "https://o");
  EXPECT_EQ(validated->Username, "u");
  EXPECT_EQ(validated->CachedState, nullptr);
}

TEST(ScriptMessages, RequestsWriteEveryKey) {
  ValidateLoginRequest request;
  EXPECT_EQ(request.toDictionary(),
            (Json{{"navigated_urls", nullptr}, {"cookies", nullptr}, {"fields", nullptr}, {"extra", nullptr}}));
  request.Cookies.emplace();
  EXPECT_EQ(request.toDictionary()["cookies"], Json::array());

  IsLoginDoneRequest done;
  done.Url = "https://l";
  done.Cookies.emplace({CookieDTO::fromData(std::string("a=1; Domain=.d"))});
  done.Fields = StringMap{{"f", "v"}};
  const Json written = done.toDictionary();
  EXPECT_EQ(written["url"], "https://l");
  EXPECT_EQ(written["cookies"][0]["domain"], ".d");
  EXPECT_EQ(written["fields"], (Json{{"f", "v"}}));

  Credentials credentials;
  credentials.Username = "u";
  GetProfilesRequest profiles;
  profiles.Credentials = toLSICredentials(credentials);
  EXPECT_EQ(profiles.toDictionary(), (Json{{"credentials",
                                            {{"username", "u"},
                                             {"password", nullptr},
                                             {"profile_id", nullptr},
                                             {"pin", nullptr},
                                             {"cached_state", nullptr}}}}));
  EXPECT_EQ(ValidateProfileRequest().toDictionary(), (Json{{"credentials", nullptr}}));
}

TEST(ScriptMessages, CredentialsCarryTheirDecryptedCachedState) {
  auto script = std::make_shared<CachedState>(
      std::vector<std::shared_ptr<CookieDTO>>{CookieDTO::fromData(std::string("s=1; Domain=.d; Path=/"))},
      StringMap{{"k", "v"}});
  Credentials credentials;
  credentials.CachedStateVersion = 1;
  credentials.CachedState = CachedStateCryptor::encrypt(1, script);
  ASSERT_TRUE(credentials.CachedState.has_value());
  auto lsi = toLSICredentials(credentials);
  ASSERT_NE(lsi->CachedState, nullptr);
  EXPECT_EQ(lsi->CachedState->toDictionary(), script->toDictionary());
  credentials.CachedStateVersion = 2;
  EXPECT_EQ(toLSICredentials(credentials)->CachedState, nullptr);
}

TEST(ScriptMessages, CachedStateForms) {
  CachedState noDomains(
      {std::vector<std::shared_ptr<CookieDTO>>{CookieDTO::loadFromDictionarySnakeCase(Json{{"name", "a"}})}},
      std::nullopt);
  auto stored = noDomains.toProviderCredentialsCachedState();
  EXPECT_EQ(stored->Cookies, CookieContainer{});
  EXPECT_TRUE(stored->toCachedState()->Cookies->empty());
  EXPECT_EQ(stored->toDictionary(), (Json{{"Cookies", Json::object()}, {"Extra", nullptr}}));

  auto read = ProviderCredentialsCachedState::loadFromDictionary(Json::parse(
      R"({"Cookies": {".d": {"/": ["t", 5], "/x": "no"}, ".e": "text", ".f": {}}, "Extra": {"k": "v", "n": 1}})"));
  EXPECT_EQ(read->Cookies, (CookieContainer{{".d", {{"/", {"t"}}}}, {".f", {}}}));
  EXPECT_EQ(read->toDictionary()["Extra"], (Json{{"k", "v"}, {"n", nullptr}}));
  EXPECT_EQ(ProviderCredentialsCachedState::loadFromDictionary(Json{{"Cookies", 1}})->Cookies, std::nullopt);
  EXPECT_EQ(CachedState::loadFromDictionary(Json::array()), nullptr);
}

TEST(ScriptMessages, FetchRequestAndResponse) {
  struct Case {
    Json request;
    std::int64_t method;
    std::optional<std::string> body;
  };
  const Case cases[] = {{Json::object(), 0, std::nullopt},
                        {{{"method", 2}}, 0, std::nullopt},
                        {{{"method", "POST"}, {"body", "aGk="}}, 2, "hi"},
                        {{{"body", "not base64!"}}, 0, std::nullopt},
                        {{{"body", 12}}, 0, std::nullopt}};
  for (const auto& c : cases) {
    auto request = FetchRequest::loadFromDictionary(c.request);
    EXPECT_EQ(request->Method, c.method) << c.request.dump();
    EXPECT_EQ(request->Body, c.body) << c.request.dump();
    EXPECT_EQ(request->Cache, 0);
    EXPECT_EQ(request->Redirect, 0);
  }
  auto withHeaders = FetchRequest::loadFromDictionary(
      Json::parse(R"({"headers": {"a": "b", "n": 1}, "cache": "no-store", "redirect": "manual", "url": "https://u"})"));
  EXPECT_EQ(withHeaders->Headers, (StringMap{{"a", "b"}, {"n", std::nullopt}}));
  EXPECT_EQ(withHeaders->Cache, 1);
  EXPECT_EQ(withHeaders->Redirect, 2);

  FetchResponse response;
  response.Status = 404;
  EXPECT_EQ(response.toDictionary(), (Json{{"body", nullptr},
                                           {"headers", nullptr},
                                           {"redirected", false},
                                           {"status", 404},
                                           {"status_text", nullptr},
                                           {"url", nullptr}}));
  response.Body = std::string("hi\0", 3);
  EXPECT_EQ(response.toDictionary()["body"], "aGkA");
}

}  // namespace
