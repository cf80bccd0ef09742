#include "Model/ChannelLoginMetadata.h"

#include "Model/ChannelLoginWebViewModeEnum.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ChannelLoginMetadata> ChannelLoginMetadata::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto metadata = std::make_shared<ChannelLoginMetadata>();
  metadata->WebViewMode = record::enumerated<ChannelLoginWebViewModeEnum>(dictionary, "WebViewMode");
  return metadata;
}

}  // namespace ztk::detail
