#pragma once

#include <cstdint>
#include <memory>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// How a channel signs in: its web-view login mode. Read only.
class ChannelLoginMetadata {
 public:
  std::int64_t WebViewMode = 0;  // ChannelLoginWebViewModeEnum; -1 when read without it

  static std::shared_ptr<ChannelLoginMetadata> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
