#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

// Asks a local-settings script whether the login is done. Written only.
class IsLoginDoneRequest {
 public:
  std::optional<std::string> Url;                                  // "url"
  std::optional<std::vector<std::shared_ptr<CookieDTO>>> Cookies;  // "cookies", snake_case
  std::optional<StringMap> Fields;                                 // "fields"

  Json toDictionary() const;
};

}  // namespace ztk::detail
