#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

// The result of a web login, sent for validation. Written only; cookies travel as
// PascalCase objects.
class ChannelCredentialsWebViewData {
 public:
  std::optional<std::vector<std::string>> NavigatedUrls;
  std::optional<std::vector<std::shared_ptr<CookieDTO>>> Cookies;
  std::optional<StringMap> Fields;
  std::optional<StringMap> Extra;

  Json toDictionary() const;
};

}  // namespace ztk::detail
