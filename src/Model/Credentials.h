#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The credentials of a service account, with the encrypted cached state of its login.
// Read and written with PascalCase keys; a login info nests them under "Credentials".
class Credentials {
 public:
  virtual ~Credentials() = default;

  std::optional<std::string> Username;
  std::optional<std::string> Password;
  std::optional<std::string> ProfileID;
  std::optional<std::string> PIN;
  std::optional<std::string> CachedState;
  std::int32_t CachedStateVersion = 0;

  // From a JSON object reads the six fields; anything else clears them.
  void fromDictionary(const Json& dictionary);
  static std::shared_ptr<Credentials> loadFromDictionary(const Json& dictionary);
  // The six keys. For a login info too: its credential fields only.
  Json toDictionary() const;

  bool isEqualToCredentials(const std::shared_ptr<const Credentials>& other) const;
  bool isEqualToCredentials(const Credentials& other) const;
};

}  // namespace ztk::detail
