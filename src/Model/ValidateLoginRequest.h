#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

// Asks a local-settings script to validate a login. Written only.
class ValidateLoginRequest {
 public:
  std::optional<std::vector<std::string>> NavigatedUrls;           // "navigated_urls"
  std::optional<std::vector<std::shared_ptr<CookieDTO>>> Cookies;  // "cookies", snake_case
  std::optional<StringMap> Fields;                                 // "fields"
  std::optional<StringMap> Extra;                                  // "extra"

  Json toDictionary() const;
};

}  // namespace ztk::detail
