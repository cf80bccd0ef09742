#include "Model/ContentItem.h"

#include "Common/NSURLAdditions.h"
#include "Model/ContentTypeEnum.h"
#include "Model/MediaTypeEnum.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

namespace {

bool isNoneOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

void ContentItem::readItemFields(ContentItem& item, const Json& d) {
  item.Type = record::enumerated<ContentTypeEnum>(d, "Type");
  item.MediaType = record::enumerated<MediaTypeEnum>(d, "MediaType");
  item.ID = record::text(d, "ID");
  item.Name = record::text(d, "Name");
  item.Title = record::text(d, "Title");
  item.Description = record::text(d, "Description");
  item.Duration = record::int64(d, "Duration");
  item.AirDate = record::date(d, "AirDate");
  if (item.AirDate == NoDate) item.AirDate.reset();
  item.SmallImageID = record::text(d, "SmallImageID");
  item.LargeImageID = record::text(d, "LargeImageID");
  item.Category = record::text(d, "Category");
  item.ProviderID = record::text(d, "ProviderID");
  item.ContentID = record::text(d, "ContentID");
  item.Series = record::text(d, "Series");
  item.Season = record::text(d, "Season");
  item.Episode = record::text(d, "Episode");
  item.ReleaseYear = record::text(d, "ReleaseYear");
  item.ContentRating = record::text(d, "ContentRating");
  item.WatchNowUrl = record::text(d, "WatchNowUrl");
  item.TMDBContentID = record::text(d, "TMDBContentID");
  item.TMDBSeriesID = record::text(d, "TMDBSeriesID");
  item.EstimatedDuration = record::int64(d, "EstimatedDuration");
}

std::shared_ptr<ContentItem> ContentItem::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto item = std::make_shared<ContentItem>();
  readItemFields(*item, dictionary);
  return item;
}

std::optional<std::string> ContentItem::buildSmallThumbnailUrl(const std::optional<std::string>& baseUrl) const {
  if (isNoneOrEmpty(ID) || !baseUrl) return std::nullopt;
  if (isNoneOrEmpty(SmallImageID)) {
    return *baseUrl + "content/" + escapePathSegment(*ID) + "/image?size=small&width=192&height=108";
  }
  return *baseUrl + "image/" + escapePathSegment(*SmallImageID) + "?size=small&width=192&height=108";
}

std::optional<std::string> ContentItem::buildLargeThumbnailUrl(const std::optional<std::string>& baseUrl) const {
  if (isNoneOrEmpty(ID) || !baseUrl) return std::nullopt;
  const auto imageId = getImageID();
  if (isNoneOrEmpty(imageId)) {
    return *baseUrl + "content/" + escapePathSegment(*ID) + "/image?size=large&width=720&height=405";
  }
  return *baseUrl + "image/" + escapePathSegment(*imageId) + "?size=large&width=720&height=405";
}

std::optional<std::string> ContentItem::getImageID() const {
  return isNoneOrEmpty(LargeImageID) ? SmallImageID : LargeImageID;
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
