#include "Model/ContentBrowseWithCredentialsResponse.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ContentBrowseWithCredentialsResponse> ContentBrowseWithCredentialsResponse::loadFromDictionary(
    const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto response = std::make_shared<ContentBrowseWithCredentialsResponse>();
  response->ContentItems =
      record::list<ContentItem>(dictionary, "ContentItems").value_or(std::vector<std::shared_ptr<ContentItem>>{});
  response->CredentialsCachedState = record::text(dictionary, "CredentialsCachedState");
  response->CredentialsCachedStateVersion = record::int32(dictionary, "CredentialsCachedStateVersion");
  return response;
}

}  // namespace ztk::detail
