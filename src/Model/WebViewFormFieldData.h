#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// One form field collected from a login page; camelCase keys.
class WebViewFormFieldData {
 public:
  std::optional<std::string> ID;         // "id"
  std::optional<std::string> Name;       // "name"
  std::optional<std::string> Value;      // "value"
  std::optional<std::string> Type;       // "type"
  std::optional<std::string> WindowId;   // "windowId"
  std::optional<std::string> WindowSrc;  // "windowSrc"

  static std::shared_ptr<WebViewFormFieldData> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;
};

}  // namespace ztk::detail
