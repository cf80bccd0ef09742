#include "Model/CredentialsValidation.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<CredentialsValidation> CredentialsValidation::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto validation = std::make_shared<CredentialsValidation>();
  validation->Success = record::boolean(d, "Success");
  validation->Message = record::text(d, "Message");
  validation->CachedState = record::text(d, "CachedState");
  validation->CachedStateVersion = record::int32(d, "CachedStateVersion");
  validation->Username = record::text(d, "Username");
  return validation;
}

}  // namespace ztk::detail
