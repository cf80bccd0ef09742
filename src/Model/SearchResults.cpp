#include "Model/SearchResults.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<SearchResults> SearchResults::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto results = std::make_shared<SearchResults>();
  results->ID = record::text(dictionary, "ID");
  results->Results =
      record::list<ContentItem>(dictionary, "Results").value_or(std::vector<std::shared_ptr<ContentItem>>{});
  return results;
}

}  // namespace ztk::detail
