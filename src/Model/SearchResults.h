#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ContentItem.h"

namespace ztk::detail {

// The answer of a search: an identifier and the items found. Read only.
class SearchResults {
 public:
  std::optional<std::string> ID;
  std::vector<std::shared_ptr<ContentItem>> Results;  // empty unless an array came

  static std::shared_ptr<SearchResults> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
