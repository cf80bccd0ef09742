#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// One keychain account of the settings store: a user name and the named settings kept for
// it, stored as one JSON record {"Username", "Properties"} in the item's generic bytes.
// Setting values are texts; a value of another kind read from an item is kept as it is.
class AuthAccount {
 public:
  // Null unless given an object; "Username" is kept when it is a text and "Properties"
  // when it is an object, else each is none.
  static std::shared_ptr<AuthAccount> loadFromDictionary(const Json& value);
  // Both keys; none as JSON null.
  Json toDictionary() const;
  // The compact JSON text of toDictionary(); none when a text in it is not valid UTF-8.
  std::optional<std::string> toJson() const;

  std::optional<std::string> Username = std::string();
  std::optional<Json> Properties;  // an object of settings, or none
};

}  // namespace ztk::detail
