#include <gtest/gtest.h>

#include <limits>

#include "Model/Channel.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelProfile.h"
#include "Model/ContentBrowseWithCredentialsResponse.h"
#include "Model/ContentItem.h"
#include "Model/GlobalConfig.h"
#include "Model/LSIChannelProfile.h"
#include "Model/RecordFields.h"
#include "Model/SearchResults.h"

namespace {

using namespace ztk::detail;
using ztk::Json;

TEST(RecordFields, NumbersBooleansAndWrongTypesFollowOneRule) {
  struct Case {
    Json value;
    std::int64_t int64;
    std::int32_t int32;
    bool boolean;
  };
  const Case cases[] = {
      {5400, 5400, 5400, true},
      {true, 1, 1, true},
      {false, 0, 0, false},
      {-3.9, -3, -3, true},
      {0.25, 0, 0, true},
      {"5400", 0, 0, false},
      {nullptr, 0, 0, false},
      {Json::array({1}), 0, 0, false},
      {4294967297LL, 4294967297LL, 1, true},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max(), -1, true},
      {1e300, std::numeric_limits<std::int64_t>::max(), -1, true},
      {-1e300, std::numeric_limits<std::int64_t>::min(), 0, true},
  };
  for (const auto& c : cases) {
    const Json object{{"k", c.value}};
    SCOPED_TRACE(object.dump());
    EXPECT_EQ(record::int64(object, "k"), c.int64);
    EXPECT_EQ(record::int32(object, "k"), c.int32);
    EXPECT_EQ(record::boolean(object, "k"), c.boolean);
  }
  EXPECT_EQ(record::int64(Json::object(), "k"), 0);
  EXPECT_EQ(record::text(Json{{"k", 5}}, "k"), std::nullopt);
  EXPECT_EQ(record::text(Json{{"K", "x"}}, "k"), std::nullopt);  // keys are exact
}

// One walk over an object finds each key as an exact lookup would, whatever surrounds it.
TEST(RecordFields, FindAllMatchesEachKeyExactly) {
  static constexpr record::Keys<5> keys{{"A", "ID", "IDs", "Name", "\xC3\xA9"}};
  const Json objects[] = {
      Json::object(),
      Json{{"ID", 1}},
      Json{{"I", 0}, {"ID", 1}, {"IDs", 2}, {"Id", 3}, {"id", 4}, {"\xC3\xA9", 5}, {"\xC3", 6}},
      Json{{"", 0}, {"A", 1}, {"AA", 2}, {"Name", 3}, {"Names", 4}, {"Z", 5}, {"\xFF", 6}},
      Json{{"B", 1}, {"IDs", 2}},
  };
  for (const auto& object : objects) {
    SCOPED_TRACE(object.dump(-1, ' ', false, Json::error_handler_t::replace));
    const auto found = record::findAll(object, keys);
    for (std::size_t i = 0; i < keys.names.size(); ++i) {
      EXPECT_EQ(found[i], record::find(object, keys.names[i])) << keys.names[i];
    }
  }
  for (const auto& value : record::findAll(Json::array({Json{{"ID", 1}}}), keys)) EXPECT_EQ(value, nullptr);
}

const Json typicalItem = Json::parse(R"({
  "Type": "Video", "MediaType": 1, "ID": "42", "Name": "n", "Title": "t", "Description": "d",
  "Duration": 5400, "AirDate": "2024-05-01T10:20:30.5Z", "SmallImageID": "S", "LargeImageID": "",
  "Category": "c", "ProviderID": "p", "ContentID": "ci", "Series": "se", "Season": "3", "Episode": "7",
  "ReleaseYear": "1999", "ContentRating": "PG", "WatchNowUrl": "https://w", "TMDBContentID": "tc",
  "TMDBSeriesID": "ts", "EstimatedDuration": 60, "Unknown": 1})");

TEST(ContentItem, ReadsEveryFieldAndTheEdgeRules) {
  auto item = ContentItem::loadFromDictionary(typicalItem);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Type, 1);
  EXPECT_EQ(item->MediaType, 1);
  EXPECT_EQ(item->Duration, 5400);
  EXPECT_EQ(item->AirDate, Date{std::chrono::microseconds{1714558830500000}});
  EXPECT_EQ(item->Season, "3");
  EXPECT_EQ(item->TMDBSeriesID, "ts");
  EXPECT_EQ(item->EstimatedDuration, 60);
  EXPECT_TRUE(item->Children.empty());

  auto empty = ContentItem::loadFromDictionary(Json::object());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Type, -1);
  EXPECT_EQ(empty->MediaType, -1);
  EXPECT_EQ(empty->ID, std::nullopt);

  struct Case {
    const char* name;
    Json patch;
  };
  const Case cases[] = {
      {"no-date air date", {{"AirDate", "0001-01-01T00:00:00Z"}}},
      {"number season", {{"Season", 3}}},
      {"text duration", {{"Duration", "5400"}}},
  };
  for (const auto& c : cases) {
    auto patched = ContentItem::loadFromDictionary(c.patch);
    ASSERT_NE(patched, nullptr) << c.name;
    EXPECT_EQ(patched->AirDate, std::nullopt) << c.name;
    EXPECT_EQ(patched->Season, std::nullopt) << c.name;
    EXPECT_EQ(patched->Duration, 0) << c.name;
  }
  for (const Json& notAnObject : {Json(nullptr), Json::array(), Json("x"), Json(1)}) {
    EXPECT_EQ(ContentItem::loadFromDictionary(notAnObject), nullptr);
  }
}

TEST(ContentItem, ReadsEachTextFieldFromItsOwnKey) {
  const char* names[] = {"ID",          "Name",          "Title",       "Description",   "SmallImageID", "LargeImageID",
                         "Category",    "ProviderID",    "ContentID",   "Series",        "Season",       "Episode",
                         "ReleaseYear", "ContentRating", "WatchNowUrl", "TMDBContentID", "TMDBSeriesID"};
  Json object = Json::object();
  for (const char* name : names) object[name] = std::string("value of ") + name;
  auto item = ContentItem::loadFromDictionary(object);
  ASSERT_NE(item, nullptr);
  const std::optional<std::string>* fields[] = {
      &item->ID,           &item->Name,          &item->Title,       &item->Description,
      &item->SmallImageID, &item->LargeImageID,  &item->Category,    &item->ProviderID,
      &item->ContentID,    &item->Series,        &item->Season,      &item->Episode,
      &item->ReleaseYear,  &item->ContentRating, &item->WatchNowUrl, &item->TMDBContentID,
      &item->TMDBSeriesID};
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(*fields[i], std::string("value of ") + names[i]);
}

TEST(ContentItem, ThumbnailUrlsAndUpdates) {
  const std::string base = "https://cds/";
  struct Case {
    Json item;
    std::optional<std::string> small;
    std::optional<std::string> large;
  };
  const Case cases[] = {
      {{{"ID", "42"}},
       base + "content/42/image?size=small&width=192&height=108",
       base + "content/42/image?size=large&width=720&height=405"},
      {{{"ID", "42"}, {"SmallImageID", "S"}},
       base + "image/S?size=small&width=192&height=108",
       base + "image/S?size=large&width=720&height=405"},
      {{{"ID", "42"}, {"SmallImageID", "S"}, {"LargeImageID", "L"}},
       base + "image/S?size=small&width=192&height=108",
       base + "image/L?size=large&width=720&height=405"},
      {{{"ID", ""}, {"SmallImageID", "S"}}, std::nullopt, std::nullopt},
      // Identifiers stay inside their path segment.
      {{{"ID", "../../x?y"}},
       base + "content/..%2F..%2Fx%3Fy/image?size=small&width=192&height=108",
       base + "content/..%2F..%2Fx%3Fy/image?size=large&width=720&height=405"},
      {{{"ID", "42"}, {"SmallImageID", ".."}, {"LargeImageID", "a/b"}},
       base + "image/%2E%2E?size=small&width=192&height=108",
       base + "image/a%2Fb?size=large&width=720&height=405"},
  };
  for (const auto& c : cases) {
    auto item = ContentItem::loadFromDictionary(c.item);
    EXPECT_EQ(item->buildSmallThumbnailUrl(base), c.small) << c.item.dump();
    EXPECT_EQ(item->buildLargeThumbnailUrl(base), c.large) << c.item.dump();
    EXPECT_EQ(item->buildSmallThumbnailUrl(std::nullopt), std::nullopt);
  }

  auto target = ContentItem::loadFromDictionary(Json{{"ID", "old"}});
  target->Expired = true;
  target->Children.push_back(std::make_shared<ContentItem>());
  auto source = ContentItem::loadFromDictionary(typicalItem);
  source->IsFromSearch = true;
  source->Path = {"channel", "folder"};
  target->updateFromContentItem(*source);
  EXPECT_EQ(target->ID, "42");
  EXPECT_EQ(target->EstimatedDuration, 60);
  EXPECT_TRUE(target->IsFromSearch);
  EXPECT_EQ(target->Path, source->Path);
  EXPECT_TRUE(target->Expired);
  EXPECT_EQ(target->Children.size(), 1u);
}

TEST(Channel, NameAndPredicates) {
  struct NameCase {
    Json channel;
    std::optional<std::string> name;
  };
  const NameCase names[] = {
      {{{"ShortName", ""}, {"Name", "Long"}}, "Long"},
      {{{"ShortName", "Short"}, {"Name", "Long"}}, "Short"},
      {{{"ShortName", 5}, {"Name", 7}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& c : names) EXPECT_EQ(Channel::loadFromDictionary(c.channel)->Name, c.name) << c.channel.dump();

  auto read = Channel::loadFromDictionary(Json::parse(R"({"ID": "c", "Type": 1, "IsAvailable": true,
      "CredentialsType": "UsernamePassword", "TelemetryLogLevel": "Warning",
      "LocalSettingsFlags": "IsLoginDone GetProfiles", "LoginMetadata": {"WebViewMode": "Required"}})"));
  EXPECT_EQ(read->Type, 0);  // inherited fields other than ID and Name are not read
  EXPECT_TRUE(read->IsAvailable);
  EXPECT_EQ(read->CredentialsType, 2);
  EXPECT_EQ(read->TelemetryLogLevel, 3);
  EXPECT_EQ(read->LocalSettingsFlags, 5);
  EXPECT_EQ(read->LoginMetadata->WebViewMode, 2);

  auto login = std::make_shared<ChannelLoginInfo>();
  login->IsValid = true;
  login->Username = "user";
  struct Case {
    Json channel;
    bool webView;
    bool optional;
    bool hasCredentials;
  };
  const Case cases[] = {
      {{{"LoginMetadata", {{"WebViewMode", "Invalid"}}}}, true, false, true},
      {{{"LoginMetadata", {{"WebViewMode", "Sideways"}}}}, true, false, true},
      {{{"LoginMetadata", Json::object()}}, true, false, true},
      {{{"LoginMetadata", {{"WebViewMode", "None"}}}}, false, false, false},
      {{{"LoginMetadata", {{"WebViewMode", "Optional"}}}}, true, true, true},
      {Json::object(), false, false, false},
      {{{"CredentialsType", "UsernamePasswordOptional"}}, false, true, false},
      {{{"CredentialsType", 8}}, false, true, false},
  };
  for (const auto& c : cases) {
    auto channel = Channel::loadFromDictionary(c.channel);
    channel->LoginInfo = login;
    SCOPED_TRACE(c.channel.dump());
    EXPECT_EQ(channel->isWebViewLogin(), c.webView);
    EXPECT_EQ(channel->isLoginOptional(), c.optional);
    EXPECT_EQ(channel->hasCredentials(), c.hasCredentials);
  }
  auto channel = Channel::loadFromDictionary(Json::object());
  EXPECT_FALSE(channel->hasCredentials());
  login->Password = "pw";
  channel->LoginInfo = login;
  EXPECT_TRUE(channel->hasCredentials());
  login->HasUnknownCredentials = true;
  login->Username.reset();
  EXPECT_TRUE(channel->hasCredentials());
  login->IsValid = false;
  EXPECT_FALSE(channel->hasCredentials());

  auto updated = Channel::loadFromDictionary(Json{{"ID", "old"}});
  updated->CDSUrl = "https://mine/";
  read->LoginInfo = login;
  updated->updateFromChannel(*read);
  EXPECT_EQ(updated->ID, "c");
  EXPECT_EQ(updated->LoginMetadata, read->LoginMetadata);
  EXPECT_EQ(updated->LoginInfo, login);
  EXPECT_EQ(updated->CDSUrl, "https://mine/");
}

TEST(ChannelProfile, RoundTripCopyAndEquality) {
  const Json typical{{"ID", "p"},         {"Name", "Kid"},           {"ImageID", "img"},
                     {"IsDefault", true}, {"IsPinProtected", false}, {"IsKids", 1}};
  auto profile = ChannelProfile::loadFromDictionary(typical);
  EXPECT_EQ(profile->toDictionary(), (Json{{"ID", "p"},
                                           {"Name", "Kid"},
                                           {"ImageID", "img"},
                                           {"IsDefault", true},
                                           {"IsPinProtected", false},
                                           {"IsKids", true}}));
  auto copy = profile->copy();
  EXPECT_NE(copy, profile);
  EXPECT_TRUE(profile->isEqualToChannelProfile(copy));
  copy->IsKids = false;
  EXPECT_FALSE(profile->isEqualToChannelProfile(copy));
  EXPECT_FALSE(profile->isEqualToChannelProfile(nullptr));

  auto noName = ChannelProfile::loadFromDictionary(Json::object());
  auto emptyName = ChannelProfile::loadFromDictionary(Json{{"Name", ""}});
  EXPECT_FALSE(noName->isEqualToChannelProfile(emptyName));
  EXPECT_FALSE(emptyName->isEqualToChannelProfile(noName));
  EXPECT_EQ(noName->toDictionary()["Name"], nullptr);
}

// Known fault: a guarding flag that was not a JSON boolean or number read as false, so such
// a profile was chosen without its PIN. It reads as set unless it is a clear false.
TEST(ChannelProfile, FlagsThatGuardAccessReadAsSetUnlessClearlyFalse) {
  struct Case {
    const char* what;
    std::optional<Json> value;  // none: the key is left out
    bool set;
  };
  const Case cases[] = {
      {"true", true, true},
      {"1", 1, true},
      {"0.5", 0.5, true},
      {"a text", "true", true},
      {"JSON null", nullptr, true},
      {"a list", Json::array(), true},
      {"an object", Json::object(), true},
      {"false", false, false},
      {"0", 0, false},
      {"0.0", 0.0, false},
      {"left out", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Json pascal{{"ID", "p"}, {"IsDefault", "true"}}, script{{"id", "p"}, {"is_default", "true"}};
    if (c.value) {
      pascal["IsPinProtected"] = pascal["IsKids"] = *c.value;
      script["is_pin_protected"] = script["is_kids"] = *c.value;
    }
    const auto profile = ChannelProfile::loadFromDictionary(pascal);
    EXPECT_EQ(profile->IsPinProtected, c.set) << c.what;
    EXPECT_EQ(profile->IsKids, c.set) << c.what;
    EXPECT_FALSE(profile->IsDefault) << "a flag that guards nothing stays as it was read";
    const auto reported = LSIChannelProfile::loadFromDictionary(script);
    EXPECT_EQ(reported->IsPinProtected, c.set) << c.what;
    EXPECT_EQ(reported->IsKids, c.set) << c.what;
    EXPECT_EQ(reported->toChannelProfile()->IsPinProtected, c.set) << c.what;
  }
}

TEST(ContentLists, ElementsThatAreNotObjectsAreLeftOutAndMissingListsAreEmpty) {
  auto browse = ContentBrowseWithCredentialsResponse::loadFromDictionary(Json::parse(
      R"({"ContentItems": [1, {}, "x", {"ID": "a"}], "CredentialsCachedState": "s", "CredentialsCachedStateVersion": 1})"));
  ASSERT_EQ(browse->ContentItems.size(), 2u);
  EXPECT_EQ(browse->ContentItems[0]->ID, std::nullopt);
  EXPECT_EQ(browse->ContentItems[1]->ID, "a");
  EXPECT_EQ(browse->CredentialsCachedState, "s");
  EXPECT_EQ(browse->CredentialsCachedStateVersion, 1);
  EXPECT_TRUE(
      ContentBrowseWithCredentialsResponse::loadFromDictionary(Json{{"ContentItems", "x"}})->ContentItems.empty());

  auto search = SearchResults::loadFromDictionary(Json{{"ID", "q"}});
  EXPECT_EQ(search->ID, "q");
  EXPECT_TRUE(search->Results.empty());

  EXPECT_EQ(GlobalConfig::loadFromDictionary(Json::object())->CDSUrls, std::nullopt);
  EXPECT_EQ(GlobalConfig::loadFromDictionary(Json{{"CDSUrls", {"a", 1, "b"}}})->CDSUrls,
            (std::vector<std::string>{"a", "b"}));
}

TEST(ContentLists, DeepNestingAndHugeAnswersNeverThrow) {
  // Built by the parser, which does not recurse; a copy of such a value would.
  const int depth = 10000;
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += R"({"LoginMetadata":)";
  nested += "{}" + std::string(depth, '}');
  const Json deep = Json::parse(R"({"LoginMetadata":)" + nested + R"(,"ContentItems":[)" + nested +
                                R"(],"Duration":1e300,"CredentialsCachedStateVersion":-1e300})");
  auto channel = Channel::loadFromDictionary(deep);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->LoginMetadata->WebViewMode, -1);
  auto browse = ContentBrowseWithCredentialsResponse::loadFromDictionary(deep);
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->ContentItems.size(), 1u);
  EXPECT_EQ(browse->CredentialsCachedStateVersion, 0);  // the low 32 bits of the lowest 64-bit value
  EXPECT_EQ(ContentItem::loadFromDictionary(deep)->Duration, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
