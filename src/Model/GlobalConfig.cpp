#include "Model/GlobalConfig.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<GlobalConfig> GlobalConfig::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto config = std::make_shared<GlobalConfig>();
  if (const Json* urls = record::find(dictionary, "CDSUrls"); urls && urls->is_array()) {
    config->CDSUrls.emplace();
    for (const auto& url : *urls) {
      if (url.is_string()) config->CDSUrls->push_back(url.get<std::string>());
    }
  }
  return config;
}

}  // namespace ztk::detail
