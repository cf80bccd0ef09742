// The public result types: plain values behind a private implementation, so that their
// layout can change without breaking a host built against an older library.
#include <functional>

#include "ZandrelTetherKit/FetchContentCategoryResult.h"
#include "ZandrelTetherKit/FetchContentCategoryServiceResult.h"
#include "ZandrelTetherKit/SearchContentServiceResult.h"
#include "ZandrelTetherKit/StreamingCategories.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingContentDetails.h"
#include "ZandrelTetherKit/StreamingService.h"
#include "ZandrelTetherKit/StreamingServiceLink.h"

// Construction, destruction and copies of a class whose state is all in its Impl.
#define ZTK_VALUE_CLASS(Class)                                                      \
  Class::~Class() = default;                                                        \
  Class::Class(const Class& other) : impl_(std::make_unique<Impl>(*other.impl_)) {} \
  Class& Class::operator=(const Class& other) {                                     \
    if (this != &other) *impl_ = *other.impl_;                                      \
    return *this;                                                                   \
  }

// A getter returning a constant reference and its setter.
#define ZTK_PROPERTY(Class, Type, name, setter)           \
  const Type& Class::name() const { return impl_->name; } \
  void Class::setter(Type value) { impl_->name = std::move(value); }

// A getter returning a value and its setter.
#define ZTK_VALUE_PROPERTY(Class, Type, name, setter) \
  Type Class::name() const { return impl_->name; }    \
  void Class::setter(Type value) { impl_->name = value; }

namespace ztk {

using Text = std::optional<std::string>;

// StreamingServiceLink

struct StreamingServiceLink::Impl {
  Text username;
  Text profileName;
  Text profileImageUrl;
  bool isProfilePINProtected = false;
  bool isBroken = false;
};

StreamingServiceLink::StreamingServiceLink() : impl_(std::make_unique<Impl>()) {}
ZTK_VALUE_CLASS(StreamingServiceLink)
ZTK_PROPERTY(StreamingServiceLink, Text, username, setUsername)
ZTK_PROPERTY(StreamingServiceLink, Text, profileName, setProfileName)
ZTK_PROPERTY(StreamingServiceLink, Text, profileImageUrl, setProfileImageUrl)
ZTK_VALUE_PROPERTY(StreamingServiceLink, bool, isProfilePINProtected, setIsProfilePINProtected)
ZTK_VALUE_PROPERTY(StreamingServiceLink, bool, isBroken, setIsBroken)

// StreamingService

struct StreamingService::Impl {
  Text id;
  Text name;
  Text smallThumbnailUrl;
  Text largeThumbnailUrl;
  Text overlayThumbnailUrl;
  bool isAvailable = false;
  std::shared_ptr<StreamingServiceLink> link;
};

StreamingService::StreamingService() : impl_(std::make_unique<Impl>()) {}
ZTK_VALUE_CLASS(StreamingService)
ZTK_PROPERTY(StreamingService, Text, id, setId)
ZTK_PROPERTY(StreamingService, Text, name, setName)
ZTK_PROPERTY(StreamingService, Text, smallThumbnailUrl, setSmallThumbnailUrl)
ZTK_PROPERTY(StreamingService, Text, largeThumbnailUrl, setLargeThumbnailUrl)
ZTK_PROPERTY(StreamingService, Text, overlayThumbnailUrl, setOverlayThumbnailUrl)
ZTK_VALUE_PROPERTY(StreamingService, bool, isAvailable, setIsAvailable)
ZTK_PROPERTY(StreamingService, std::shared_ptr<StreamingServiceLink>, link, setLink)

// StreamingCategory

struct StreamingCategory::Impl {
  Text name;
};

StreamingCategory::StreamingCategory() : impl_(std::make_unique<Impl>()) {}
ZTK_VALUE_CLASS(StreamingCategory)
ZTK_PROPERTY(StreamingCategory, Text, name, setName)

std::shared_ptr<StreamingCategory> StreamingCategory::createFromName(Text name) {
  auto category = std::make_shared<StreamingCategory>();
  category->setName(std::move(name));
  return category;
}

bool StreamingCategory::isEqual(const StreamingCategory& other) const {
  if (this == &other) return true;
  return impl_->name && other.impl_->name && *impl_->name == *other.impl_->name;
}

std::size_t StreamingCategory::hash() const { return impl_->name ? std::hash<std::string>{}(*impl_->name) : 0; }

// StreamingCategories

namespace {
const std::shared_ptr<StreamingCategory>& keep(const char* name) {
  // One object per name for the process, never destroyed.
  return *new std::shared_ptr<StreamingCategory>(StreamingCategory::createFromName(std::string(name)));
}
}  // namespace

const std::shared_ptr<StreamingCategory>& StreamingCategories::yourWatchlist() {
  static const auto& category = keep("Your Watchlist");
  return category;
}
const std::shared_ptr<StreamingCategory>& StreamingCategories::continueWatching() {
  static const auto& category = keep("Continue Watching");
  return category;
}
const std::shared_ptr<StreamingCategory>& StreamingCategories::recommendedForYou() {
  static const auto& category = keep("Recommended for You");
  return category;
}
const std::shared_ptr<StreamingCategory>& StreamingCategories::trendingAndPopular() {
  static const auto& category = keep("Trending & Popular");
  return category;
}
const std::shared_ptr<StreamingCategory>& StreamingCategories::criticallyAcclaimed() {
  static const auto& category = keep("Critically Acclaimed");
  return category;
}

// StreamingContent

struct StreamingContent::Impl {
  StreamingContentType type = StreamingContentType::Unknown;
  Text name;
  Text title;
  Text overview;
  std::int64_t duration = 0;
  std::optional<Date> airDate;
  Text smallThumbnailUrl;
  Text largeThumbnailUrl;
  Text itemID;
  Text series;
  Text season;
  Text episode;
  Text releaseYear;
  Text contentRating;
  Text watchNowUrl;
  Text tmdbID;
  Text tmdbSeriesID;
  std::vector<std::string> path;
};

StreamingContent::StreamingContent() : impl_(std::make_unique<Impl>()) {}
ZTK_VALUE_CLASS(StreamingContent)
ZTK_VALUE_PROPERTY(StreamingContent, StreamingContentType, type, setType)
ZTK_PROPERTY(StreamingContent, Text, name, setName)
ZTK_PROPERTY(StreamingContent, Text, title, setTitle)
ZTK_PROPERTY(StreamingContent, Text, overview, setOverview)
ZTK_VALUE_PROPERTY(StreamingContent, std::int64_t, duration, setDuration)
ZTK_PROPERTY(StreamingContent, std::optional<StreamingContent::Date>, airDate, setAirDate)
ZTK_PROPERTY(StreamingContent, Text, smallThumbnailUrl, setSmallThumbnailUrl)
ZTK_PROPERTY(StreamingContent, Text, largeThumbnailUrl, setLargeThumbnailUrl)
ZTK_PROPERTY(StreamingContent, Text, itemID, setItemID)
ZTK_PROPERTY(StreamingContent, Text, series, setSeries)
ZTK_PROPERTY(StreamingContent, Text, season, setSeason)
ZTK_PROPERTY(StreamingContent, Text, episode, setEpisode)
ZTK_PROPERTY(StreamingContent, Text, releaseYear, setReleaseYear)
ZTK_PROPERTY(StreamingContent, Text, contentRating, setContentRating)
ZTK_PROPERTY(StreamingContent, Text, watchNowUrl, setWatchNowUrl)
ZTK_PROPERTY(StreamingContent, Text, tmdbID, setTmdbID)
ZTK_PROPERTY(StreamingContent, Text, tmdbSeriesID, setTmdbSeriesID)
ZTK_PROPERTY(StreamingContent, std::vector<std::string>, path, setPath)

// StreamingContentDetails

struct StreamingContentDetails::Impl {
  std::int64_t estimatedDuration = 0;
};

StreamingContentDetails::StreamingContentDetails() : impl_(std::make_unique<Impl>()) {}
ZTK_VALUE_CLASS(StreamingContentDetails)
ZTK_VALUE_PROPERTY(StreamingContentDetails, std::int64_t, estimatedDuration, setEstimatedDuration)

// The two per-service result containers share their shape.

struct FetchContentCategoryServiceResult::Impl {
  std::shared_ptr<StreamingService> service;
  ContentList content;
};

FetchContentCategoryServiceResult::FetchContentCategoryServiceResult(std::shared_ptr<StreamingService> service)
    : impl_(std::make_unique<Impl>(Impl{std::move(service), {}})) {}
ZTK_VALUE_CLASS(FetchContentCategoryServiceResult)
ZTK_PROPERTY(FetchContentCategoryServiceResult, std::shared_ptr<StreamingService>, service, setService)
const FetchContentCategoryServiceResult::ContentList& FetchContentCategoryServiceResult::content() const {
  return impl_->content;
}
FetchContentCategoryServiceResult::ContentList& FetchContentCategoryServiceResult::mutableContent() {
  return impl_->content;
}

struct SearchContentServiceResult::Impl {
  std::shared_ptr<StreamingService> service;
  ContentList content;
};

SearchContentServiceResult::SearchContentServiceResult(std::shared_ptr<StreamingService> service)
    : impl_(std::make_unique<Impl>(Impl{std::move(service), {}})) {}
ZTK_VALUE_CLASS(SearchContentServiceResult)
ZTK_PROPERTY(SearchContentServiceResult, std::shared_ptr<StreamingService>, service, setService)
const SearchContentServiceResult::ContentList& SearchContentServiceResult::content() const { return impl_->content; }
SearchContentServiceResult::ContentList& SearchContentServiceResult::mutableContent() { return impl_->content; }

// FetchContentCategoryResult

struct FetchContentCategoryResult::Impl {
  std::shared_ptr<StreamingCategory> category;
  ServiceResults services;
};

FetchContentCategoryResult::FetchContentCategoryResult(std::shared_ptr<StreamingCategory> category,
                                                       const ServiceList& services)
    : impl_(std::make_unique<Impl>()) {
  impl_->category = std::move(category);
  impl_->services.reserve(services.size());
  for (const auto& service : services) {
    impl_->services.push_back(std::make_shared<FetchContentCategoryServiceResult>(service));
  }
}
ZTK_VALUE_CLASS(FetchContentCategoryResult)
ZTK_PROPERTY(FetchContentCategoryResult, std::shared_ptr<StreamingCategory>, category, setCategory)
ZTK_PROPERTY(FetchContentCategoryResult, FetchContentCategoryResult::ServiceResults, services, setServices)

std::shared_ptr<FetchContentCategoryServiceResult> FetchContentCategoryResult::getServiceResult(
    const StreamingService& service) const {
  // By name, as the SDK finds services: of two services with one name, the first result
  // takes the content of both.
  for (const auto& result : impl_->services) {
    if (!result || !result->service()) continue;
    const auto& name = result->service()->name();
    if (name && service.name() && *name == *service.name()) return result;
  }
  return nullptr;
}

void FetchContentCategoryResult::addStreamingServiceResult(
    const StreamingService& service, const std::vector<std::shared_ptr<StreamingContent>>& content) {
  if (auto result = getServiceResult(service)) {
    auto& list = result->mutableContent();
    list.insert(list.end(), content.begin(), content.end());
  }
}

}  // namespace ztk
