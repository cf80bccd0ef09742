#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ContentItem.h"

namespace ztk::detail {

// The answer of a personal browse: the items and the login's renewed cached state.
// Read only.
class ContentBrowseWithCredentialsResponse {
 public:
  std::vector<std::shared_ptr<ContentItem>> ContentItems;  // empty unless an array came
  std::optional<std::string> CredentialsCachedState;
  std::int32_t CredentialsCachedStateVersion = 0;

  static std::shared_ptr<ContentBrowseWithCredentialsResponse> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
