#include "Model/ContentItem.h"

#include "Common/NSStringAdditions.h"
#include "Common/NSURLAdditions.h"
#include "Model/ContentTypeEnum.h"
#include "Model/MediaTypeEnum.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

// The 22 keys an item reads, in the order of a JSON object's members.
constexpr record::Keys<22> itemKeys{{"AirDate",      "Category",      "ContentID",    "ContentRating",
                                     "Description",  "Duration",      "Episode",      "EstimatedDuration",
                                     "ID",           "LargeImageID",  "MediaType",    "Name",
                                     "ProviderID",   "ReleaseYear",   "Season",       "Series",
                                     "SmallImageID", "TMDBContentID", "TMDBSeriesID", "Title",
                                     "Type",         "WatchNowUrl"}};

void ContentItem::readItemFields(ContentItem& item, const Json& d) {
  const auto v = record::findAll(d, itemKeys);
  item.Type = record::enumerated<ContentTypeEnum>(v[itemKeys.index("Type")]);
  item.MediaType = record::enumerated<MediaTypeEnum>(v[itemKeys.index("MediaType")]);
  item.ID = record::text(v[itemKeys.index("ID")]);
  item.Name = record::text(v[itemKeys.index("Name")]);
  item.Title = record::text(v[itemKeys.index("Title")]);
  item.Description = record::text(v[itemKeys.index("Description")]);
  item.Duration = record::int64(v[itemKeys.index("Duration")]);
  item.AirDate = record::date(v[itemKeys.index("AirDate")]);
  if (item.AirDate == NoDate) item.AirDate.reset();
  item.SmallImageID = record::text(v[itemKeys.index("SmallImageID")]);
  item.LargeImageID = record::text(v[itemKeys.index("LargeImageID")]);
  item.Category = record::text(v[itemKeys.index("Category")]);
  item.ProviderID = record::text(v[itemKeys.index("ProviderID")]);
  item.ContentID = record::text(v[itemKeys.index("ContentID")]);
  item.Series = record::text(v[itemKeys.index("Series")]);
  item.Season = record::text(v[itemKeys.index("Season")]);
  item.Episode = record::text(v[itemKeys.index("Episode")]);
  item.ReleaseYear = record::text(v[itemKeys.index("ReleaseYear")]);
  item.ContentRating = record::text(v[itemKeys.index("ContentRating")]);
  item.WatchNowUrl = record::text(v[itemKeys.index("WatchNowUrl")]);
  item.TMDBContentID = record::text(v[itemKeys.index("TMDBContentID")]);
  item.TMDBSeriesID = record::text(v[itemKeys.index("TMDBSeriesID")]);
  item.EstimatedDuration = record::int64(v[itemKeys.index("EstimatedDuration")]);
}

std::shared_ptr<ContentItem> ContentItem::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto item = std::make_shared<ContentItem>();
  readItemFields(*item, dictionary);
  return item;
}

std::optional<std::string> ContentItem::buildSmallThumbnailUrl(const std::optional<std::string>& baseUrl) const {
  if (isNullOrEmpty(ID) || !baseUrl) return std::nullopt;
  if (isNullOrEmpty(SmallImageID)) {
    return *baseUrl + "content/" + escapePathSegment(*ID) + "/image?size=small&width=192&height=108";
  }
  return *baseUrl + "image/" + escapePathSegment(*SmallImageID) + "?size=small&width=192&height=108";
}

std::optional<std::string> ContentItem::buildLargeThumbnailUrl(const std::optional<std::string>& baseUrl) const {
  if (isNullOrEmpty(ID) || !baseUrl) return std::nullopt;
  const auto imageId = getImageID();
  if (isNullOrEmpty(imageId)) {
    return *baseUrl + "content/" + escapePathSegment(*ID) + "/image?size=large&width=720&height=405";
  }
  return *baseUrl + "image/" + escapePathSegment(*imageId) + "?size=large&width=720&height=405";
}

std::optional<std::string> ContentItem::getImageID() const {
  return isNullOrEmpty(LargeImageID) ? SmallImageID : LargeImageID;
}

void ContentItem::updateFromContentItem(const ContentItem& item) {
  Type = item.Type;
  MediaType = item.MediaType;
  ID = item.ID;
  Name = item.Name;
  Title = item.Title;
  Description = item.Description;
  Duration = item.Duration;
  AirDate = item.AirDate;
  SmallImageID = item.SmallImageID;
  LargeImageID = item.LargeImageID;
  Category = item.Category;
  ProviderID = item.ProviderID;
  ContentID = item.ContentID;
  Series = item.Series;
  Season = item.Season;
  Episode = item.Episode;
  ReleaseYear = item.ReleaseYear;
  ContentRating = item.ContentRating;
  WatchNowUrl = item.WatchNowUrl;
  TMDBContentID = item.TMDBContentID;
  TMDBSeriesID = item.TMDBSeriesID;
  EstimatedDuration = item.EstimatedDuration;
  IsFromSearch = item.IsFromSearch;
  Path = item.Path;
}

}  // namespace ztk::detail
