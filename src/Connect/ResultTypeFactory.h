#pragma once

#include <memory>

#include "Model/Channel.h"
#include "Model/ContentItem.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingContentDetails.h"
#include "ZandrelTetherKit/StreamingService.h"
#include "ZandrelTetherKit/StreamingServiceLink.h"

namespace ztk::detail {

// Builds the public result types from the internal records. An image URL that cannot be
// built (no content base, no identifier) is none. Main queue, like the facade.

struct StreamingServiceFactory {
  // The service of a channel, with its link (see StreamingServiceLinkFactory).
  static std::shared_ptr<StreamingService> createFromChannel(const Channel& channel);
};

struct StreamingServiceLinkFactory {
  // A link filled by updateFromChannel; null when the channel has no login info or its
  // login info is not valid.
  static std::shared_ptr<StreamingServiceLink> createFromChannel(const Channel& channel);
  // Refreshes the link in place: without a login info nothing changes; otherwise the user
  // name and the broken flag, and the profile fields when the login info has a preferred
  // profile (without one they keep their earlier values).
  static void updateFromChannel(StreamingServiceLink& link, const Channel& channel);
};

struct StreamingCategoryFactory {
  // A category named by the item's Name.
  static std::shared_ptr<StreamingCategory> createFromContentItem(const ContentItem& item);
};

struct StreamingContentFactory {
  // The content of an item; the channel gives only the content base of the thumbnails.
  static std::shared_ptr<StreamingContent> createFromContentItem(const Channel& channel, const ContentItem& item);
};

struct StreamingContentDetailsFactory {
  static std::shared_ptr<StreamingContentDetails> createFromContentItem(const ContentItem& item);
};

}  // namespace ztk::detail
