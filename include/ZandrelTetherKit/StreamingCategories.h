#pragma once

#include <memory>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/StreamingCategory.h"

namespace ztk {

// The categories every service offers. Each is one shared object, made on first use.
class ZTK_EXPORT StreamingCategories {
 public:
  StreamingCategories() = delete;

  static const std::shared_ptr<StreamingCategory>& yourWatchlist();        // "Your Watchlist"
  static const std::shared_ptr<StreamingCategory>& continueWatching();     // "Continue Watching"
  static const std::shared_ptr<StreamingCategory>& recommendedForYou();    // "Recommended for You"
  static const std::shared_ptr<StreamingCategory>& trendingAndPopular();   // "Trending & Popular"
  static const std::shared_ptr<StreamingCategory>& criticallyAcclaimed();  // "Critically Acclaimed"
};

}  // namespace ztk
