#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The back-end's global configuration: the base URLs of the content bases. Read only.
class GlobalConfig {
 public:
  // The text elements of "CDSUrls"; none when the key is missing or not an array.
  std::optional<std::vector<std::string>> CDSUrls;

  static std::shared_ptr<GlobalConfig> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
