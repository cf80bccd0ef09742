#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/CachedState.h"

namespace ztk::detail {

// A local-settings script's answer to a login validation. Read only.
class ValidateLoginResponse {
 public:
  std::int64_t Status = 2;                                // ValidateLoginStatusEnum, "status"
  std::optional<std::string> Message;                     // "message"
  std::optional<std::string> OptionalUrl;                 // "optional_url"
  std::optional<std::string> Username;                    // "username"
  std::shared_ptr<ztk::detail::CachedState> CachedState;  // "cached_state"

  static std::shared_ptr<ValidateLoginResponse> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
