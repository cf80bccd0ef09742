#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CachedState.h"
#include "Model/LSIChannelProfile.h"

namespace ztk::detail {

// A local-settings script's answer with the account's profiles. Read only.
class GetProfilesResponse {
 public:
  std::int64_t Status = 2;                                                  // GetProfilesStatusEnum, "status"
  std::optional<std::string> Message;                                       // "message"
  std::optional<std::vector<std::shared_ptr<LSIChannelProfile>>> Profiles;  // "profiles"
  std::shared_ptr<ztk::detail::CachedState> CachedState;                    // "cached_state"

  static std::shared_ptr<GetProfilesResponse> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
