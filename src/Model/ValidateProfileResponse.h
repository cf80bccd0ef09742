#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/CachedState.h"

namespace ztk::detail {

// A local-settings script's answer to a profile validation. Read only.
class ValidateProfileResponse {
 public:
  std::int64_t Status = 2;                                // ValidateProfileStatusEnum, "status"
  std::optional<std::string> Message;                     // "message"
  std::optional<std::string> OptionalUrl;                 // "optional_url"
  std::shared_ptr<ztk::detail::CachedState> CachedState;  // "cached_state"

  static std::shared_ptr<ValidateProfileResponse> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
