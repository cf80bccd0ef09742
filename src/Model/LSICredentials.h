#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Model/CachedState.h"

namespace ztk::detail {

// Credentials as a local-settings script sees them, with the cached state in its script
// form. Written only.
class LSICredentials {
 public:
  std::optional<std::string> Username;                    // "username"
  std::optional<std::string> Password;                    // "password"
  std::optional<std::string> ProfileID;                   // "profile_id"
  std::optional<std::string> PIN;                         // "pin"
  std::shared_ptr<ztk::detail::CachedState> CachedState;  // "cached_state"

  Json toDictionary() const;
};

}  // namespace ztk::detail
