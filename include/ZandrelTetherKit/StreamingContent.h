#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// What a content item is.
enum class StreamingContentType : std::int64_t { Unknown = -1, Folder = 0, Video = 1 };

// One content item of a service: a folder, whose children the SDK fetches, or a video.
// `path` is the item's browse path, the names from its service down to its parent; the SDK
// finds the item again by it, so hand items back as they came.
class ZTK_EXPORT StreamingContent {
 public:
  using Date = std::chrono::system_clock::time_point;

  StreamingContent();
  ~StreamingContent();
  StreamingContent(const StreamingContent& other);
  StreamingContent& operator=(const StreamingContent& other);

  StreamingContentType type() const;
  void setType(StreamingContentType type);
  const std::optional<std::string>& name() const;
  void setName(std::optional<std::string> name);
  const std::optional<std::string>& title() const;
  void setTitle(std::optional<std::string> title);
  const std::optional<std::string>& overview() const;
  void setOverview(std::optional<std::string> overview);
  // In seconds.
  std::int64_t duration() const;
  void setDuration(std::int64_t duration);
  const std::optional<Date>& airDate() const;
  void setAirDate(std::optional<Date> date);
  const std::optional<std::string>& smallThumbnailUrl() const;
  void setSmallThumbnailUrl(std::optional<std::string> url);
  const std::optional<std::string>& largeThumbnailUrl() const;
  void setLargeThumbnailUrl(std::optional<std::string> url);
  const std::optional<std::string>& itemID() const;
  void setItemID(std::optional<std::string> id);
  const std::optional<std::string>& series() const;
  void setSeries(std::optional<std::string> series);
  const std::optional<std::string>& season() const;
  void setSeason(std::optional<std::string> season);
  const std::optional<std::string>& episode() const;
  void setEpisode(std::optional<std::string> episode);
  const std::optional<std::string>& releaseYear() const;
  void setReleaseYear(std::optional<std::string> year);
  const std::optional<std::string>& contentRating() const;
  void setContentRating(std::optional<std::string> rating);
  const std::optional<std::string>& watchNowUrl() const;
  void setWatchNowUrl(std::optional<std::string> url);
  const std::optional<std::string>& tmdbID() const;
  void setTmdbID(std::optional<std::string> id);
  const std::optional<std::string>& tmdbSeriesID() const;
  void setTmdbSeriesID(std::optional<std::string> id);
  const std::vector<std::string>& path() const;
  void setPath(std::vector<std::string> path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
