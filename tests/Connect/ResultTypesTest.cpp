// The public result types as the facade builds them from channels and content items.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Common/NSDateAdditions.h"
#include "Connect/ResultTypeFactory.h"
#include "Model/ChannelLoginInfo.h"
#include "ZandrelTetherKit/FetchContentCategoryResult.h"
#include "ZandrelTetherKit/StreamingCategories.h"

namespace ztk::detail {
namespace {

constexpr const char* kBase = "https://cds1.content-ztk.test/api/v10/";

std::shared_ptr<Channel> channel(std::shared_ptr<ChannelLoginInfo> info = nullptr) {
  auto c = std::make_shared<Channel>();
  c->ID = "flix";
  c->Name = "Streamflix";
  c->CDSUrl = kBase;
  c->IsAvailable = true;
  c->LoginMetadata = std::make_shared<ChannelLoginMetadata>();
  c->LoginMetadata->WebViewMode = 2;
  c->LoginInfo = std::move(info);
  return c;
}

std::shared_ptr<ChannelLoginInfo> loginInfo(bool valid, bool validated, std::shared_ptr<ChannelProfile> profile) {
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ID = "flix";
  info->Username = "anna@example.test";
  info->Password = "secret";
  info->IsValid = valid;
  info->ValidationSuccessful = validated;
  info->RequiresValidation = true;
  info->PreferredProfile = std::move(profile);
  return info;
}

std::shared_ptr<ChannelProfile> profile(const char* name, const char* image, bool pin) {
  auto p = std::make_shared<ChannelProfile>();
  p->ID = std::string("p-") + name;
  p->Name = name;
  p->ImageID = image;
  p->IsPinProtected = pin;
  return p;
}

TEST(StreamingServiceFactory, BuildsTheServiceAndItsImageUrls) {
  auto service = StreamingServiceFactory::createFromChannel(*channel());
  EXPECT_EQ(service->id(), "flix");
  EXPECT_EQ(service->name(), "Streamflix");
  EXPECT_TRUE(service->isAvailable());
  EXPECT_EQ(service->smallThumbnailUrl(), std::string(kBase) + "content/flix/image?size=small");
  EXPECT_EQ(service->largeThumbnailUrl(), std::string(kBase) + "content/flix/image?size=large");
  EXPECT_EQ(service->overlayThumbnailUrl(), std::string(kBase) + "content/flix/image/overlay");
  EXPECT_EQ(service->link(), nullptr);

  auto withoutBase = channel();
  withoutBase->CDSUrl.reset();
  EXPECT_FALSE(StreamingServiceFactory::createFromChannel(*withoutBase)->smallThumbnailUrl());
}

TEST(StreamingServiceLinkFactory, ALinkNeedsAValidLoginInfo) {
  struct Case {
    const char* what;
    std::shared_ptr<ChannelLoginInfo> info;
    bool linked;
    bool broken;
  };
  const Case cases[] = {
      {"no login info", nullptr, false, false},
      {"not valid, even though broken", loginInfo(false, false, nullptr), false, false},
      {"valid and validated", loginInfo(true, true, nullptr), true, false},
      {"valid but failed validation", loginInfo(true, false, nullptr), true, true},
  };
  for (const auto& c : cases) {
    auto link = StreamingServiceLinkFactory::createFromChannel(*channel(c.info));
    ASSERT_EQ(link != nullptr, c.linked) << c.what;
    if (!link) continue;
    EXPECT_EQ(link->username(), "anna@example.test") << c.what;
    EXPECT_EQ(link->isBroken(), c.broken) << c.what;
    EXPECT_FALSE(link->profileName()) << c.what;
  }
}

TEST(StreamingServiceLinkFactory, RefreshingKeepsTheProfileWhenTheLoginInfoLostIt) {
  auto link =
      StreamingServiceLinkFactory::createFromChannel(*channel(loginInfo(true, true, profile("Kids", "img", true))));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->profileName(), "Kids");
  EXPECT_EQ(link->profileImageUrl(), std::string(kBase) + "image/img?size=small&sizingmode=1");
  EXPECT_TRUE(link->isProfilePINProtected());

  auto later = loginInfo(true, false, nullptr);
  later->Username = "other@example.test";
  StreamingServiceLinkFactory::updateFromChannel(*link, *channel(later));
  EXPECT_EQ(link->username(), "other@example.test");
  EXPECT_TRUE(link->isBroken());
  EXPECT_EQ(link->profileName(), "Kids");
  EXPECT_TRUE(link->isProfilePINProtected());

  StreamingServiceLinkFactory::updateFromChannel(*link, *channel(nullptr));
  EXPECT_EQ(link->username(), "other@example.test") << "no login info changes nothing";
}

TEST(StreamingContentFactory, MapsTheItem) {
  struct Case {
    std::int64_t type;
    StreamingContentType expected;
  };
  for (const auto& c : {Case{1, StreamingContentType::Video}, Case{0, StreamingContentType::Folder},
                        Case{-1, StreamingContentType::Unknown}, Case{7, StreamingContentType::Unknown}}) {
    ContentItem item;
    item.Type = c.type;
    EXPECT_EQ(StreamingContentFactory::createFromContentItem(*channel(), item)->type(), c.expected) << c.type;
  }

  ContentItem item;
  item.Type = 1;
  item.ID = "v-1";
  item.ContentID = "content-1";
  item.Name = "Pilot";
  item.Title = "Orbit";
  item.Description = "A first episode";
  item.Duration = 2700;
  item.AirDate = Date{std::chrono::seconds(1714557600)};
  item.Series = "Orbit";
  item.Season = "1";
  item.Episode = "1";
  item.TMDBContentID = "tmdb-1";
  item.Path = {"Streamflix", "Continue watching"};
  item.EstimatedDuration = 2600;
  auto content = StreamingContentFactory::createFromContentItem(*channel(), item);
  EXPECT_EQ(content->itemID(), "content-1");
  EXPECT_EQ(content->title(), "Orbit");
  EXPECT_EQ(content->overview(), "A first episode");
  EXPECT_EQ(content->duration(), 2700);
  ASSERT_TRUE(content->airDate());
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*content->airDate()), 1714557600);
  EXPECT_EQ(content->tmdbID(), "tmdb-1");
  EXPECT_FALSE(content->tmdbSeriesID());
  EXPECT_EQ(content->path(), item.Path);
  EXPECT_EQ(content->smallThumbnailUrl(), item.buildSmallThumbnailUrl(std::string(kBase)));
  EXPECT_TRUE(content->smallThumbnailUrl());
  EXPECT_EQ(StreamingContentDetailsFactory::createFromContentItem(item)->estimatedDuration(), 2600);

  item.AirDate.reset();
  EXPECT_FALSE(StreamingContentFactory::createFromContentItem(*channel(), item)->airDate());
}

// Known fault: an air date outside the system clock's range (about 1677 to 2262) wrapped
// around: 9999-12-31, a common "no end", became a date in 1816. Outside the range there is
// no air date; inside it, to the microsecond, the date is exact.
TEST(StreamingContent, AnAirDateTheClockCannotHoldIsNone) {
  struct Case {
    const char* text;
    bool held;
  };
  const Case cases[] = {
      {"9999-12-31T00:00:00Z", false},  {"2262-04-11T23:47:16.854776Z", false}, {"2262-04-11T23:47:16.854775Z", true},
      {"2024-05-01T10:20:30.5Z", true}, {"1677-09-21T00:12:43.145225Z", true},  {"1677-09-21T00:12:43.145224Z", false},
      {"1200-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    ContentItem item;
    item.AirDate = fromJsonString(std::string(c.text));
    ASSERT_TRUE(item.AirDate) << c.text;
    const auto airDate = StreamingContentFactory::createFromContentItem(*channel(), item)->airDate();
    ASSERT_EQ(airDate.has_value(), c.held) << c.text;
    if (c.held) {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(airDate->time_since_epoch()),
                item.AirDate->time_since_epoch())
          << c.text;
    }
  }
}

TEST(StreamingCategory, EqualByNameOrIdentity) {
  auto a = StreamingCategory::createFromName(std::string("New"));
  auto b = StreamingCategory::createFromName(std::string("New"));
  auto other = StreamingCategory::createFromName(std::string("Old"));
  auto unnamed = StreamingCategory::createFromName(std::nullopt);
  auto unnamed2 = StreamingCategory::createFromName(std::nullopt);
  EXPECT_TRUE(*a == *b);
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(*a == *other);
  EXPECT_TRUE(*unnamed == *unnamed);
  EXPECT_FALSE(*unnamed == *unnamed2);
  EXPECT_FALSE(*a == *unnamed);

  ContentItem item;
  item.Name = "New";
  EXPECT_TRUE(*StreamingCategoryFactory::createFromContentItem(item) == *a);

  EXPECT_EQ(StreamingCategories::yourWatchlist(), StreamingCategories::yourWatchlist()) << "one shared object";
  std::unordered_set<std::string> names;
  for (const auto& c : {StreamingCategories::yourWatchlist(), StreamingCategories::continueWatching(),
                        StreamingCategories::recommendedForYou(), StreamingCategories::trendingAndPopular(),
                        StreamingCategories::criticallyAcclaimed()}) {
    names.insert(c->name().value_or(""));
  }
  EXPECT_EQ(names, (std::unordered_set<std::string>{"Your Watchlist", "Continue Watching", "Recommended for You",
                                                    "Trending & Popular", "Critically Acclaimed"}));
}

TEST(FetchContentCategoryResult, ServiceResultsAreFoundByName) {
  auto service = [](std::optional<std::string> id, std::optional<std::string> name) {
    auto s = std::make_shared<StreamingService>();
    s->setId(std::move(id));
    s->setName(std::move(name));
    return s;
  };
  auto first = service("a", "Same"), second = service("b", "Same"), third = service("c", "Other");
  auto unnamed = service("d", std::nullopt);
  FetchContentCategoryResult result(StreamingCategories::continueWatching(), {first, second, third, unnamed});
  ASSERT_EQ(result.services().size(), 4u);
  EXPECT_EQ(result.services()[2]->service(), third) << "in request order";

  auto item = std::make_shared<StreamingContent>();
  result.addStreamingServiceResult(*first, {item});
  result.addStreamingServiceResult(*second, {item, item});
  EXPECT_EQ(result.services()[0]->content().size(), 3u) << "the first of one name takes both";
  EXPECT_TRUE(result.services()[1]->content().empty());
  EXPECT_EQ(&result.services()[0]->content(), &result.services()[0]->mutableContent());

  result.addStreamingServiceResult(*unnamed, {item});
  EXPECT_TRUE(result.services()[3]->content().empty()) << "a service without a name matches none";
  result.addStreamingServiceResult(*service("e", "Missing"), {item});
  EXPECT_EQ(result.getServiceResult(*service("x", "Other")), result.services()[2]);
}

}  // namespace
}  // namespace ztk::detail
