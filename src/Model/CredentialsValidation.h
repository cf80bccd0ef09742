#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The answer of a login validation: success, the service's message, the cached state and
// the confirmed user name. Read only.
class CredentialsValidation {
 public:
  bool Success = false;
  std::optional<std::string> Message;
  std::optional<std::string> CachedState;
  std::int32_t CachedStateVersion = 0;
  std::optional<std::string> Username;

  static std::shared_ptr<CredentialsValidation> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
