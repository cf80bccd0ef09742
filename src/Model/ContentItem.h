#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// An item of the content back-end, a folder or a video, read from its PascalCase JSON,
// with the run-time state of browsing (IsFromSearch, Expired, Children, Path) that the
// channel catalogue keeps. Read only: there is no writer.
class ContentItem {
 public:
  virtual ~ContentItem() = default;

  std::int64_t Type = 0;       // ContentTypeEnum; -1 when read without "Type"
  std::int64_t MediaType = 0;  // MediaTypeEnum; -1 when read without "MediaType"
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::int64_t Duration = 0;
  std::optional<Date> AirDate;  // the no-date value reads as none
  std::optional<std::string> SmallImageID;
  std::optional<std::string> LargeImageID;
  std::optional<std::string> Category;
  std::optional<std::string> ProviderID;
  std::optional<std::string> ContentID;
  std::optional<std::string> Series;
  std::optional<std::string> Season;
  std::optional<std::string> Episode;
  std::optional<std::string> ReleaseYear;
  std::optional<std::string> ContentRating;
  std::optional<std::string> WatchNowUrl;
  std::optional<std::string> TMDBContentID;
  std::optional<std::string> TMDBSeriesID;
  std::int64_t EstimatedDuration = 0;

  bool IsFromSearch = false;
  bool Expired = false;
  std::vector<std::shared_ptr<ContentItem>> Children;
  std::vector<std::string> Path;

  static std::shared_ptr<ContentItem> loadFromDictionary(const Json& dictionary);

  // The base URL text followed by the item's image path; none without an ID or base.
  std::optional<std::string> buildSmallThumbnailUrl(const std::optional<std::string>& baseUrl) const;
  std::optional<std::string> buildLargeThumbnailUrl(const std::optional<std::string>& baseUrl) const;
  // LargeImageID, or SmallImageID when that is none or empty.
  std::optional<std::string> getImageID() const;

  // Takes the 22 fields read from JSON, IsFromSearch and Path from `item`; Children and
  // Expired stay.
  void updateFromContentItem(const ContentItem& item);

 protected:
  // Reads the 22 JSON fields of an item into `item`.
  static void readItemFields(ContentItem& item, const Json& dictionary);
};

}  // namespace ztk::detail
