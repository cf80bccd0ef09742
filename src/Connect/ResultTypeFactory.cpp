#include "Connect/ResultTypeFactory.h"

#include "Common/NSDateAdditions.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ContentTypeEnum.h"
#include "Model/SizingModeEnum.h"
#include "Services/CDS/ChannelStateManager.h"
#include "Services/Rest/RestClient.h"

namespace ztk::detail {

namespace {

using Text = std::optional<std::string>;

// One of the endpoint client's image URLs of a channel, none without base or identifier.
template <class Build>
Text imageUrl(const Channel& channel, const Text& id, Build build) {
  if (!channel.CDSUrl || !id) return std::nullopt;
  return build(*channel.CDSUrl, *id);
}

}  // namespace

std::shared_ptr<StreamingService> StreamingServiceFactory::createFromChannel(const Channel& channel) {
  auto service = std::make_shared<StreamingService>();
  service->setId(channel.ID);
  service->setName(channel.Name);
  service->setSmallThumbnailUrl(imageUrl(channel, channel.ID, RestClient::contentImageGetSmallImageUrl));
  service->setLargeThumbnailUrl(imageUrl(channel, channel.ID, RestClient::contentImageGetLargeImageUrl));
  service->setOverlayThumbnailUrl(imageUrl(channel, channel.ID, RestClient::contentImageGetUberLogoImageUrl));
  service->setIsAvailable(channel.IsAvailable);
  service->setLink(StreamingServiceLinkFactory::createFromChannel(channel));
  return service;
}

std::shared_ptr<StreamingServiceLink> StreamingServiceLinkFactory::createFromChannel(const Channel& channel) {
  if (!channel.LoginInfo || !channel.LoginInfo->IsValid) return nullptr;
  auto link = std::make_shared<StreamingServiceLink>();
  updateFromChannel(*link, channel);
  return link;
}

void StreamingServiceLinkFactory::updateFromChannel(StreamingServiceLink& link, const Channel& channel) {
  const auto& info = channel.LoginInfo;
  if (!info) return;
  link.setUsername(info->Username);
  link.setIsBroken(ChannelStateManager::isBrokenChannel(channel));
  if (const auto& profile = info->PreferredProfile) {
    link.setProfileName(profile->Name);
    link.setProfileImageUrl(
        channel.CDSUrl ? RestClient::imageGetSmallImageUrl(*channel.CDSUrl, profile->ImageID,
                                                           static_cast<std::int64_t>(SizingModeEnum::Value::Auto))
                       : std::nullopt);
    link.setIsProfilePINProtected(profile->IsPinProtected);
  }
}

std::shared_ptr<StreamingCategory> StreamingCategoryFactory::createFromContentItem(const ContentItem& item) {
  return StreamingCategory::createFromName(item.Name);
}

std::shared_ptr<StreamingContent> StreamingContentFactory::createFromContentItem(const Channel& channel,
                                                                                 const ContentItem& item) {
  using Type = ContentTypeEnum::Value;
  auto content = std::make_shared<StreamingContent>();
  content->setType(item.Type == static_cast<std::int64_t>(Type::Video)    ? StreamingContentType::Video
                   : item.Type == static_cast<std::int64_t>(Type::Folder) ? StreamingContentType::Folder
                                                                          : StreamingContentType::Unknown);
  content->setName(item.Name);
  content->setTitle(item.Title);
  content->setOverview(item.Description);
  content->setDuration(item.Duration);
  if (item.AirDate) content->setAirDate(toSystemClock(*item.AirDate));
  content->setSmallThumbnailUrl(item.buildSmallThumbnailUrl(channel.CDSUrl));
  content->setLargeThumbnailUrl(item.buildLargeThumbnailUrl(channel.CDSUrl));
  content->setItemID(item.ContentID);
  content->setSeries(item.Series);
  content->setSeason(item.Season);
  content->setEpisode(item.Episode);
  content->setReleaseYear(item.ReleaseYear);
  content->setContentRating(item.ContentRating);
  content->setWatchNowUrl(item.WatchNowUrl);
  content->setTmdbID(item.TMDBContentID);
  content->setTmdbSeriesID(item.TMDBSeriesID);
  content->setPath(item.Path);
  return content;
}

std::shared_ptr<StreamingContentDetails> StreamingContentDetailsFactory::createFromContentItem(
    const ContentItem& item) {
  auto details = std::make_shared<StreamingContentDetails>();
  details->setEstimatedDuration(item.EstimatedDuration);
  return details;
}

}  // namespace ztk::detail
