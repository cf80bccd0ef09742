#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Model/ChannelCredentialsTypeEnum.h"
#include "Model/ChannelLoginWebViewModeEnum.h"
#include "Model/ContentTypeEnum.h"
#include "Model/FetchRequestCacheEnum.h"
#include "Model/FetchRequestMethodEnum.h"
#include "Model/FetchRequestRedirectEnum.h"
#include "Model/GetProfilesStatusEnum.h"
#include "Model/LinkServiceLoginStatusEnum.h"
#include "Model/LocalSettingsFlagsEnum.h"
#include "Model/MediaTypeEnum.h"
#include "Model/ProviderTelemetryActionEnum.h"
#include "Model/SameSiteEnum.h"
#include "Model/SizingModeEnum.h"
#include "Model/ValidateLoginStatusEnum.h"
#include "Model/ValidateProfileStatusEnum.h"

using ztk::Json;
using namespace ztk::detail;

namespace {

// The conversions of one enumeration class, so one table can drive every class.
struct EnumUnderTest {
  std::string name;
  std::function<std::string(std::int64_t)> toString;
  std::function<std::int64_t(const std::optional<std::string>&)> fromString;
  std::function<std::int64_t(const Json&)> fromObject;
  std::int64_t defaultValue;
  std::vector<std::pair<std::int64_t, std::string>> members;
  bool textOnly = false;
};

template <class E>
EnumUnderTest make(std::string name, std::int64_t defaultValue,
                   std::vector<std::pair<std::int64_t, std::string>> members, bool textOnly = false) {
  return {std::move(name),
          [](std::int64_t v) { return E::toString(v); },
          [](const std::optional<std::string>& t) { return E::fromString(t); },
          [](const Json& j) { return E::fromObject(j); },
          defaultValue,
          std::move(members),
          textOnly};
}

const std::vector<EnumUnderTest>& allEnums() {
  static const std::vector<EnumUnderTest> all = {
      make<ChannelLoginWebViewModeEnum>("ChannelLoginWebViewMode", -1,
                                        {{-1, "Invalid"}, {0, "None"}, {1, "Optional"}, {2, "Required"}}),
      make<ChannelCredentialsTypeEnum>("ChannelCredentialsType", -1,
                                       {{-1, "Invalid"},
                                        {0, "Anonymous"},
                                        {1, "UsernamePasswordOptional"},
                                        {2, "UsernamePassword"},
                                        {3, "UsernamePasswordServiceProvider"},
                                        {4, "ServiceProvider"},
                                        {5, "ZipCode"},
                                        {6, "UsernamePasswordPin"},
                                        {7, "SettingsCollection"},
                                        {8, "UsernamePasswordServiceProviderOptional"}}),
      make<ContentTypeEnum>("ContentType", -1, {{-1, "Invalid"}, {0, "Folder"}, {1, "Video"}}),
      make<MediaTypeEnum>("MediaType", -1, {{-1, "Invalid"}, {0, "Movie"}, {1, "Series"}}),
      make<SizingModeEnum>("SizingMode", -1, {{-1, "Invalid"}, {0, "Default"}, {1, "Auto"}}),
      make<SameSiteEnum>("SameSite", -1, {{-1, "Unspecified"}, {0, "None"}, {1, "Lax"}, {2, "Strict"}}),
      make<LinkServiceLoginStatusEnum>("LinkServiceLoginStatus", -1,
                                       {{-1, "Invalid"}, {0, "Success"}, {1, "Errored"}, {2, "Canceled"}}),
      make<ProviderTelemetryActionEnum>("ProviderTelemetryAction", -1,
                                        {{-1, "Invalid"},
                                         {1, "ValidateLogin"},
                                         {2, "GetProfiles"},
                                         {3, "ValidateProfile"},
                                         {100, "LinkServiceLogin"}}),
      make<ValidateLoginStatusEnum>("ValidateLoginStatus", 2,
                                    {{0, "Success"},
                                     {1, "Error"},
                                     {2, "ErrorUnknown"},
                                     {3, "ErrorWrongCredentials"},
                                     {4, "ErrorBadRequest"},
                                     {5, "ErrorUnsupported"}}),
      make<GetProfilesStatusEnum>("GetProfilesStatus", 2,
                                  {{0, "Success"},
                                   {1, "Error"},
                                   {2, "ErrorUnknown"},
                                   {3, "ErrorWrongCredentials"},
                                   {4, "ErrorBadRequest"},
                                   {5, "ErrorUnsupported"},
                                   {6, "ErrorMissingProfiles"}}),
      make<ValidateProfileStatusEnum>("ValidateProfileStatus", 2,
                                      {{0, "Success"},
                                       {1, "Error"},
                                       {2, "ErrorUnknown"},
                                       {3, "ErrorWrongCredentials"},
                                       {4, "ErrorBadRequest"},
                                       {5, "ErrorUnsupported"},
                                       {6, "ErrorNotFound"},
                                       {7, "ErrorIncorrectPin"}}),
      make<FetchRequestMethodEnum>("FetchRequestMethod", 0,
                                   {{0, "GET"},
                                    {1, "HEAD"},
                                    {2, "POST"},
                                    {3, "PUT"},
                                    {4, "DELETE"},
                                    {5, "CONNECT"},
                                    {6, "OPTIONS"},
                                    {7, "TRACE"},
                                    {8, "PATCH"}},
                                   true),
      make<FetchRequestCacheEnum>(
          "FetchRequestCache", 0,
          {{0, "default"}, {1, "no-store"}, {2, "reload"}, {3, "no-cache"}, {4, "force-cache"}, {5, "only-if-cached"}},
          true),
      make<FetchRequestRedirectEnum>("FetchRequestRedirect", 0, {{0, "follow"}, {1, "error"}, {2, "manual"}}, true),
  };
  return all;
}

TEST(EnumClass, EveryMemberConvertsBothWaysWithItsExactText) {
  for (const auto& e : allEnums()) {
    SCOPED_TRACE(e.name);
    for (const auto& [value, text] : e.members) {
      EXPECT_EQ(e.toString(value), text);
      EXPECT_EQ(e.fromString(text), value);
      EXPECT_EQ(e.fromObject(Json(text)), value);
    }
  }
}

TEST(EnumClass, UnknownInputGivesTheDefaultMemberButUnknownNumbersAreKept) {
  for (const auto& e : allEnums()) {
    SCOPED_TRACE(e.name);
    const std::string defaultText = e.toString(e.defaultValue);
    EXPECT_EQ(e.toString(42), defaultText);
    EXPECT_EQ(e.toString(-7), defaultText);
    for (const auto& [value, text] : e.members) {
      std::string lower = text, padded = " " + text;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != text) {
        EXPECT_EQ(e.fromString(lower), e.defaultValue) << lower;
      }
      EXPECT_EQ(e.fromString(padded), e.defaultValue) << padded;
    }
    EXPECT_EQ(e.fromString(std::nullopt), e.defaultValue);
    EXPECT_EQ(e.fromString(""), e.defaultValue);
    for (const Json& other : {Json(nullptr), Json::array({1}), Json::object({{"a", 1}})}) {
      EXPECT_EQ(e.fromObject(other), e.defaultValue) << other.dump();
    }
    // Numbers: the text-only classes ignore them; the others keep the 32-bit value as sent.
    struct NumberCase {
      Json given;
      std::int64_t kept;
    };
    for (const auto& [given, kept] : std::vector<NumberCase>{{Json(7), 7},
                                                             {Json(true), 1},
                                                             {Json(false), 0},
                                                             {Json(4294967297LL), 1},
                                                             {Json(4294967295ULL), -1},
                                                             {Json(18446744073709551615ULL), -1},
                                                             {Json(2.9), 2},
                                                             {Json(-2.9), -2},
                                                             {Json(4294967298.5), 2},
                                                             {Json(1e300), 0}}) {
      EXPECT_EQ(e.fromObject(given), e.textOnly ? e.defaultValue : kept) << given.dump();
    }
  }
}

TEST(EnumClass, NamedMembersMatchTheirWireValues) {
  EXPECT_EQ(ChannelLoginWebViewModeEnum::toString(ChannelLoginWebViewModeEnum::Value::Optional), "Optional");
  EXPECT_EQ(ProviderTelemetryActionEnum::fromString("LinkServiceLogin"),
            static_cast<std::int64_t>(ProviderTelemetryActionEnum::Value::LinkServiceLogin));
  EXPECT_EQ(ProviderTelemetryActionEnum::toString(0), "Invalid");
  EXPECT_EQ(FetchRequestMethodEnum::fromObject(Json(2)), 0);
  EXPECT_EQ(FetchRequestMethodEnum::fromObject(Json("POST")), 2);
  EXPECT_EQ(ContentTypeEnum::toString(ContentTypeEnum::fromObject(Json(true))), "Video");
}

TEST(LocalSettingsFlagsEnum, WritesAndReadsFlagSets) {
  struct WriteCase {
    std::int64_t flags;
    std::string text;
  };
  for (const auto& [flags, text] : std::vector<WriteCase>{
           {0, "None"},
           {1, "IsLoginDone"},
           {3, "IsLoginDone ValidateLogin"},
           {10, "ValidateLogin ValidateProfile"},
           {15, "IsLoginDone ValidateLogin GetProfiles ValidateProfile"},
           {16, "None"},
           {255, "IsLoginDone ValidateLogin GetProfiles ValidateProfile"},
       }) {
    EXPECT_EQ(LocalSettingsFlagsEnum::toString(flags), text) << flags;
  }
  struct ReadCase {
    Json given;
    std::int64_t flags;
  };
  for (const auto& [given, flags] : std::vector<ReadCase>{
           {Json("IsLoginDone  GetProfiles"), 5},
           {Json(" ValidateProfile "), 8},
           {Json("GetProfiles Unknown ValidateLogin"), 6},
           {Json("isLoginDone"), 0},
           {Json("None"), 0},
           {Json("None IsLoginDone"), 1},
           {Json(""), 0},
           {Json(nullptr), 0},
           {Json(255), 255},
           {Json(true), 1},
           {Json::array({"IsLoginDone"}), 0},
       }) {
    EXPECT_EQ(LocalSettingsFlagsEnum::fromObject(given), flags) << given.dump();
  }
  EXPECT_EQ(LocalSettingsFlagsEnum::fromString(std::nullopt), 0);
  EXPECT_EQ(LocalSettingsFlagsEnum::toStringOption(3), "None");
  EXPECT_EQ(LocalSettingsFlagsEnum::toStringOption(4), "GetProfiles");
  EXPECT_EQ(LocalSettingsFlagsEnum::fromStringOption("ValidateProfile"), 8);
  EXPECT_EQ(LocalSettingsFlagsEnum::fromStringOption("IsLoginDone ValidateLogin"), 0);
}

TEST(SameSiteEnum, ConvertsToAndFromThePlatformPolicy) {
  using ztk::platform::HttpCookieSameSitePolicy;
  EXPECT_EQ(SameSiteEnum::fromNSHTTPCookieStringPolicy(HttpCookieSameSitePolicy::Lax), 1);
  EXPECT_EQ(SameSiteEnum::fromNSHTTPCookieStringPolicy(HttpCookieSameSitePolicy::Strict), 2);
  EXPECT_EQ(SameSiteEnum::fromNSHTTPCookieStringPolicy(std::nullopt), -1);
  struct Case {
    std::int64_t value;
    std::optional<HttpCookieSameSitePolicy> policy;
  };
  for (const auto& [value, policy] : std::vector<Case>{{-1, std::nullopt},
                                                       {0, std::nullopt},
                                                       {1, HttpCookieSameSitePolicy::Lax},
                                                       {2, HttpCookieSameSitePolicy::Strict},
                                                       {3, std::nullopt}}) {
    EXPECT_EQ(SameSiteEnum::toNSHTTPCookieStringPolicy(value), policy) << value;
  }
  EXPECT_EQ(SameSiteEnum::toObject(2), "Strict");
  EXPECT_EQ(SameSiteEnum::toObject(9), "Unspecified");
}

}  // namespace
