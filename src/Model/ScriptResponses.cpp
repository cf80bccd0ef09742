// The readers of the answers of local-settings scripts.
#include "Model/GetProfilesResponse.h"
#include "Model/GetProfilesStatusEnum.h"
#include "Model/ValidateLoginResponse.h"
#include "Model/ValidateLoginStatusEnum.h"
#include "Model/ValidateProfileResponse.h"
#include "Model/ValidateProfileStatusEnum.h"

namespace ztk::detail {

std::shared_ptr<ValidateLoginResponse> ValidateLoginResponse::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto response = std::make_shared<ValidateLoginResponse>();
  response->Status = record::enumerated<ValidateLoginStatusEnum>(d, "status");
  response->Message = record::text(d, "message");
  response->OptionalUrl = record::text(d, "optional_url");
  response->Username = record::text(d, "username");
  response->CachedState = record::nested<ztk::detail::CachedState>(d, "cached_state");
  return response;
}

std::shared_ptr<GetProfilesResponse> GetProfilesResponse::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto response = std::make_shared<GetProfilesResponse>();
  response->Status = record::enumerated<GetProfilesStatusEnum>(d, "status");
  response->Message = record::text(d, "message");
  response->Profiles = record::list<LSIChannelProfile>(d, "profiles");
  response->CachedState = record::nested<ztk::detail::CachedState>(d, "cached_state");
  return response;
}

std::shared_ptr<ValidateProfileResponse> ValidateProfileResponse::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto response = std::make_shared<ValidateProfileResponse>();
  response->Status = record::enumerated<ValidateProfileStatusEnum>(d, "status");
  response->Message = record::text(d, "message");
  response->OptionalUrl = record::text(d, "optional_url");
  response->CachedState = record::nested<ztk::detail::CachedState>(d, "cached_state");
  return response;
}

}  // namespace ztk::detail
