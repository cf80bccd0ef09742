#include <gtest/gtest.h>

#include "Common/NSArrayJSONExtensions.h"
#include "Common/NSDictionaryJSONExtensions.h"
#include "Model/ChannelCredentialsWebViewConfig.h"
#include "Model/ChannelCredentialsWebViewData.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/CookieDTO.h"
#include "Model/LegalConsent.h"
#include "Model/ProviderTelemetryEvent.h"
#include "Model/WebViewInputElementsData.h"
#include "ZandrelTetherKit/Error.h"

namespace {

using namespace ztk::detail;
using ztk::Json;

TEST(ChannelLoginInfo, IsBrokenCredentialsNestingAndDates) {
  struct Case {
    Json isBroken;
    bool validated;
  };
  const Case cases[] = {{Json(), false}, {false, true}, {0, true}, {true, false}, {"false", false}};
  for (const auto& c : cases) {
    Json record{{"ID", "c"}};
    if (!c.isBroken.is_null()) record["IsBroken"] = c.isBroken;
    auto info = ChannelLoginInfo::loadFromDictionary(record);
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(info->ValidationSuccessful, c.validated);
    EXPECT_EQ(info->RequiresValidation, !c.validated);
    EXPECT_TRUE(info->HasUnknownCredentials);
    EXPECT_EQ(info->Updated, NoDate);
    EXPECT_EQ(info->LoginPerformedAt, std::nullopt);
    EXPECT_EQ(info->Username, std::nullopt);
    EXPECT_EQ(info->CachedStateVersion, 0);
  }

  const Json typical = Json::parse(R"({"ID": "c", "IsValid": true, "LoginPerformed": true,
      "LoginPerformedAt": "2024-05-01T10:20:30.000000Z", "IsBroken": false,
      "Credentials": {"Username": "u", "Password": "p", "ProfileID": "pr", "PIN": "1234",
                      "CachedState": "cs", "CachedStateVersion": 1},
      "PreferredProfile": {"ID": "pr", "Name": "N", "ImageID": null, "IsDefault": false,
                           "IsPinProtected": true, "IsKids": false},
      "Updated": "2024-05-02T00:00:00.000000Z"})");
  auto info = ChannelLoginInfo::loadFromDictionary(typical);
  EXPECT_EQ(info->toDictionary(), typical);
  EXPECT_EQ(
      ChannelLoginInfo::loadFromDictionary(Json{{"Credentials", {{"CachedStateVersion", "1"}}}})->CachedStateVersion,
      0);

  const Json fresh = ChannelLoginInfo().toDictionary();
  EXPECT_EQ(fresh["IsBroken"], true);
  EXPECT_EQ(fresh["LoginPerformedAt"], nullptr);
  EXPECT_EQ(fresh["PreferredProfile"], nullptr);
  EXPECT_EQ(fresh["Updated"], "0001-01-01T00:00:00.000000Z");
  EXPECT_EQ(fresh.size(), 8u);
  EXPECT_FALSE(ChannelLoginInfo().HasUnknownCredentials);
}

TEST(ChannelLoginInfo, EqualityCopyAndCredentials) {
  auto info = ChannelLoginInfo::loadFromDictionary(
      Json::parse(R"({"ID": "c", "Credentials": {"Username": "u"}, "PreferredProfile": {"ID": "p"}})"));
  auto copy = info->copy();
  EXPECT_TRUE(info->isEqualToChannelLoginInfo(copy));
  EXPECT_NE(copy->PreferredProfile, info->PreferredProfile);
  copy->PreferredProfile->IsKids = true;
  EXPECT_FALSE(info->isEqualToChannelLoginInfo(copy));

  auto noId = std::make_shared<ChannelLoginInfo>();
  EXPECT_FALSE(noId->isEqualToChannelLoginInfo(noId));
  EXPECT_FALSE(info->isEqualToChannelLoginInfo(nullptr));

  EXPECT_EQ(ChannelLoginInfo::toCredentials(nullptr), nullptr);
  auto credentials = ChannelLoginInfo::toCredentials(info);
  EXPECT_TRUE(credentials->isEqualToCredentials(*info));
  EXPECT_EQ(credentials->toDictionary(), info->toDictionary()["Credentials"]);
}

TEST(LoginRecords, WebViewConfigDataAndRememberedFields) {
  auto config = ChannelCredentialsWebViewConfig::loadFromDictionary(Json::parse(R"({"Url": "https://l",
      "Cookies": [{"Name": "a", "Value": "1", "Domain": ".example.com", "Path": "/"}, {"Name": "no-domain"}, 7],
      "Headers": {"X": 1}})"));
  ASSERT_EQ(config->Cookies.size(), 1u);
  EXPECT_EQ(config->Cookies[0]->name(), "a");
  EXPECT_EQ(config->Headers, (Json{{"X", 1}}));
  auto bare = ChannelCredentialsWebViewConfig::loadFromDictionary(Json{{"Cookies", "x"}});
  EXPECT_TRUE(bare->Cookies.empty());
  EXPECT_EQ(bare->Headers, Json::object());

  ChannelCredentialsWebViewData data;
  EXPECT_EQ(data.toDictionary(),
            (Json{{"NavigatedUrls", nullptr}, {"Cookies", nullptr}, {"Fields", nullptr}, {"Extra", nullptr}}));
  data.Cookies.emplace({CookieDTO::fromData(std::string("a=1"))});
  data.Fields = StringMap{{"user", "u"}};
  EXPECT_EQ(data.toDictionary()["Cookies"][0]["Name"], "a");
  EXPECT_EQ(data.toDictionary()["Fields"], (Json{{"user", "u"}}));

  auto fields = WebViewInputElementsData::loadFromDictionary(Json::parse(R"({"inputElements": [{"id": "a"}, 5]})"));
  ASSERT_EQ(fields->InputElements->size(), 1u);
  EXPECT_EQ(fields->toDictionary()["inputElements"][0], (Json{{"id", "a"},
                                                              {"name", nullptr},
                                                              {"value", nullptr},
                                                              {"type", nullptr},
                                                              {"windowId", nullptr},
                                                              {"windowSrc", nullptr}}));
  EXPECT_EQ(WebViewInputElementsData().toDictionary(), (Json{{"inputElements", nullptr}}));
}

TEST(CookieDTO, JsonFormsRoundTrip) {
  auto pascal = CookieDTO::loadFromDictionary(Json{{"Secure", true}, {"HttpOnly", false}, {"Partitioned", false}});
  EXPECT_TRUE(pascal->Secure);
  EXPECT_FALSE(pascal->HttpOnly);
  EXPECT_EQ(pascal->SameSite, -1);
  EXPECT_EQ(pascal->Expires, NoDate);
  auto snake =
      CookieDTO::loadFromDictionarySnakeCase(Json{{"secure", false}, {"http_only", true}, {"same_site", "Lax"}});
  EXPECT_FALSE(snake->Secure);
  EXPECT_TRUE(snake->HttpOnly);
  EXPECT_EQ(snake->SameSite, 1);

  CookieDTO cookie;
  cookie.Name = "n";
  cookie.Domain = ".example.com";
  cookie.Expires = Date{std::chrono::microseconds{1714558830000000}};
  cookie.SameSite = 2;
  cookie.Partitioned = true;
  for (bool snakeCase : {false, true}) {
    const Json written = snakeCase ? cookie.toDictionarySnakeCase() : cookie.toDictionary();
    EXPECT_EQ(written.size(), 9u);
    auto back = snakeCase ? CookieDTO::loadFromDictionarySnakeCase(written) : CookieDTO::loadFromDictionary(written);
    EXPECT_EQ(back->Name, cookie.Name);
    EXPECT_EQ(back->Value, std::nullopt);
    EXPECT_EQ(back->Domain, cookie.Domain);
    EXPECT_EQ(back->Expires, cookie.Expires);
    EXPECT_EQ(back->SameSite, 2);
    EXPECT_TRUE(back->Partitioned);
  }
  EXPECT_EQ(CookieDTO().toDictionary()["SameSite"], "None");  // a new record holds 0
  CookieDTO unspecified;
  unspecified.SameSite = -1;
  EXPECT_EQ(unspecified.toDictionary()["SameSite"], "Unspecified");
  EXPECT_EQ(unspecified.toDictionary()["Expires"], "0001-01-01T00:00:00.000000Z");
}

TEST(CookieDTO, PlatformCookies) {
  CookieDTO cookie;
  cookie.Name = "n";
  cookie.Value = "v";
  cookie.Domain = ".example.com";
  cookie.Path = "/";
  cookie.Expires = NoDate;
  cookie.SameSite = 1;
  cookie.Secure = true;
  auto platform = cookie.toNSHTTPCookie();
  ASSERT_NE(platform, nullptr);
  EXPECT_TRUE(platform->isSessionOnly());
  auto back = CookieDTO::fromNSHTTPCookie(platform);
  EXPECT_EQ(back->Expires, NoDate);
  EXPECT_EQ(back->SameSite, 1);
  EXPECT_TRUE(back->Secure);

  cookie.SameSite = 0;
  EXPECT_FALSE(cookie.toNSHTTPCookie()->sameSitePolicy().has_value());
  EXPECT_EQ(CookieDTO::fromNSHTTPCookie(cookie.toNSHTTPCookie())->SameSite, -1);
  // A year the platform clock cannot hold is kept at its latest time, not wrapped around.
  cookie.Expires = fromJsonString(std::string("9999-12-31T00:00:00Z"));
  auto far = cookie.toNSHTTPCookie();
  ASSERT_NE(far, nullptr);
  EXPECT_GT(*far->expiresDate(), std::chrono::system_clock::now());
  cookie.Name.reset();
  EXPECT_EQ(cookie.toNSHTTPCookie(), nullptr);
  EXPECT_EQ(CookieDTO::fromNSHTTPCookie(nullptr), nullptr);
}

TEST(CookieDTO, SetCookieTextInAndOut) {
  auto secureOnly = CookieDTO::fromData(std::string("Secure"));
  EXPECT_EQ(secureOnly->Name, "unknown");
  EXPECT_EQ(secureOnly->Value, std::nullopt);
  EXPECT_EQ(secureOnly->Path, "/");
  EXPECT_EQ(secureOnly->Domain, CookieDTO::PlaceholderDomain);
  EXPECT_TRUE(secureOnly->Secure);
  EXPECT_EQ(secureOnly->Expires, std::nullopt);

  auto parsed = CookieDTO::fromData(std::string(
      "a=1; b=2; path=/x; DOMAIN=.example.com; SameSite=lax; httponly; Expires=Wed, 01 May 2024 10:20:30 GMT"));
  EXPECT_EQ(parsed->Name, "a");
  EXPECT_EQ(parsed->Value, "1");
  EXPECT_EQ(parsed->Path, "/x");
  EXPECT_EQ(parsed->Domain, ".example.com");
  EXPECT_EQ(parsed->SameSite, -1);
  EXPECT_TRUE(parsed->HttpOnly);
  EXPECT_EQ(parsed->Expires, fromJsonString(std::string("2024-05-01T10:20:30Z")));

  for (const char* pattern : {"Wednesday, 01-May-2024 10:20:30 GMT", "Wed, May 1 10:20:30 2024"}) {
    EXPECT_EQ(CookieDTO::fromData("a=1; Expires=" + std::string(pattern))->Expires,
              fromJsonString(std::string("2024-05-01T10:20:30Z")))
        << pattern;
  }
  // Neither an unreadable date, nor one whose seconds are missing (which the date library
  // would convert without having read them), nor one with more text after it sets an expiry.
  for (const char* text :
       {"a=1; Expires=soon", "a=1; Expires=Wed, 01 May 2024 10:20:xx GMT", "a=1; Expires=Wed, May 1 10:20:",
        "a=1; Expires=Wed, 01 May 2024 10:20:30 GMT 1:2:", "a=1; Expires=Wed, May 1 10:20:30 2024 10:20:x"}) {
    EXPECT_EQ(CookieDTO::fromData(std::string(text))->Expires, std::nullopt) << text;
  }

  for (const char* text : {"a=1; Max-Age=60; Expires=Wed, 01 May 2024 10:20:30 GMT",
                           "a=1; Expires=Wed, 01 May 2024 10:20:30 GMT; Max-Age=60"}) {
    const auto before = std::chrono::system_clock::now();
    auto cookie = CookieDTO::fromData(std::string(text));
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(cookie->Expires.has_value()) << text;
    EXPECT_GE(*cookie->Expires, std::chrono::floor<std::chrono::microseconds>(before + std::chrono::seconds(60)));
    EXPECT_LE(*cookie->Expires, after + std::chrono::seconds(60));
  }
  EXPECT_EQ(CookieDTO::fromData(std::string("a=1; Max-Age=soon"))->Expires, std::nullopt);
  // Ages beyond any date neither overflow nor land on the no-expiry value.
  auto huge = CookieDTO::fromData(std::string("a=1; Max-Age=99999999999999999999999"));
  EXPECT_EQ(toJsonString(*huge->Expires), "9999-12-31T23:59:59.000000Z");
  auto past = CookieDTO::fromData(std::string("a=1; Max-Age=-99999999999999999999999"));
  EXPECT_NE(*past->Expires, NoDate);
  EXPECT_LE(*past->Expires, std::chrono::system_clock::now());

  EXPECT_EQ(CookieDTO::fromData(std::string()), nullptr);
  EXPECT_EQ(CookieDTO::fromData(std::nullopt), nullptr);

  CookieDTO out;
  out.Name = "n";
  out.Value = "v";
  out.SameSite = -1;
  out.Expires = NoDate;
  out.Secure = out.HttpOnly = true;
  EXPECT_EQ(out.toData(), "n=v; Secure; HttpOnly");
  out.Expires = fromJsonString(std::string("2024-05-01T10:20:30.7Z"));
  out.Path = "/";
  out.Domain = ".d";
  out.SameSite = 0;
  out.Secure = out.HttpOnly = false;
  out.Partitioned = true;
  EXPECT_EQ(out.toData(), "n=v; Expires=Wed, 01 May 2024 10:20:30 GMT; Path=/; Domain=.d; SameSite=None; Partitioned");
}

TEST(CookieDTO, ContainersAndStringMaps) {
  auto make = [](const char* text) { return CookieDTO::fromData(std::string(text)); };
  CookieList cookies{make("a=1; Domain=.d; Path=/"), make("b=2; Domain=.d; Path=/"), make("c=3; Domain=.e; Path="),
                     make("x=0")};
  cookies[3]->Domain.reset();
  const CookieContainer container = toCookieContainerEx(cookies);
  ASSERT_EQ(container.size(), 2u);
  EXPECT_EQ(container.at(".d").at("/"), (std::vector<std::string>{"a=1; Path=/; Domain=.d", "b=2; Path=/; Domain=.d"}));
  EXPECT_TRUE(container.at(".e").empty());
  auto back = toCookiesArray(container);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]->Name, "b");

  auto map = fromJSONObjectForNSStringToNSString(Json{{"a", "b"}, {"n", 1}});
  EXPECT_EQ(map, (StringMap{{"a", "b"}, {"n", std::nullopt}}));
  EXPECT_EQ(fromJSONObjectForNSStringToNSString(Json::array()), std::nullopt);
  EXPECT_EQ(fromJSONObjectForCookieDTO(Json::array({Json{{"name", "a"}}, 3}))->size(), 1u);
  EXPECT_EQ(fromJSONObjectForCookieDTO(Json::object()), std::nullopt);
}

TEST(ProviderTelemetryEvent, ActionStatusTimestampAndAttributes) {
  ProviderTelemetryEvent event;
  event.Action = 100;
  event.Attributes = std::map<std::string, std::any>{{"at", Date{}}, {"error", ztk::Error::make("d", 3)}};
  const Json written = event.toDictionary();
  EXPECT_EQ(written["action"], 100);
  EXPECT_EQ(written["timestamp"], "0001-01-01T00:00:00.000000Z");
  EXPECT_EQ(written["attributes"]["at"], "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(written["attributes"]["error"]["code"], 3);
  EXPECT_EQ(written["streaming_service_id"], nullptr);
  auto back = ProviderTelemetryEvent::loadFromDictionary(written);
  EXPECT_EQ(back->Action, 100);
  EXPECT_EQ(back->Timestamp, NoDate);
  EXPECT_EQ(ProviderTelemetryEvent().toDictionary()["attributes"], nullptr);

  struct Case {
    Json event;
    std::int64_t action;
    std::int64_t status;
  };
  const Case cases[] = {{{{"action", "LinkServiceLogin"}, {"status", 2}}, 100, 2},
                        {{{"status", "1"}}, -1, 0},
                        {{{"action", nullptr}, {"status", true}}, -1, 1}};
  for (const auto& c : cases) {
    auto read = ProviderTelemetryEvent::loadFromDictionary(c.event);
    EXPECT_EQ(read->Action, c.action) << c.event.dump();
    EXPECT_EQ(read->Status, c.status) << c.event.dump();
  }
}

TEST(LegalConsent, ReadWriteAndRequired) {
  const Json typical = Json::parse(R"({"id": "i", "name": "n", "version": "1", "mandatory": true, "title": "T",
      "url": "https://u", "status": 9, "actionable": true, "timestamp": "2024-05-01T10:20:30.000000Z",
      "expires_at": null, "snoozed_at": null})");
  auto consent = LegalConsent::loadFromDictionary(typical);
  EXPECT_EQ(consent->status, 9);
  EXPECT_EQ(consent->toDictionary(), typical);
  EXPECT_EQ(consent->copy()->toDictionary(), typical);
  struct Case {
    Json patch;
    bool required;
  };
  const Case cases[] = {{{{"mandatory", true}, {"status", "Granted"}}, false},
                        {{{"mandatory", true}, {"status", "Whatever"}}, true},
                        {{{"mandatory", true}, {"status", 2}}, true},
                        {{{"status", "Pending"}}, false}};
  for (const auto& c : cases) EXPECT_EQ(LegalConsent::loadFromDictionary(c.patch)->isRequired(), c.required);
  EXPECT_EQ(LegalConsent::actionName(std::nullopt), "canceled");
  EXPECT_EQ(LegalConsent::actionName(true), "accepted");
  EXPECT_EQ(LegalConsent::actionName(false), "declined");
}

}  // namespace
