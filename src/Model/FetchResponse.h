#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/RecordFields.h"

namespace ztk::detail {

// The answer to a page script's fetch. Written only.
class FetchResponse {
 public:
  std::optional<std::string> Body;        // "body": bytes, written as standard Base64
  std::optional<StringMap> Headers;       // "headers"
  bool Redirected = false;                // "redirected"
  std::int32_t Status = 0;                // "status"
  std::optional<std::string> StatusText;  // "status_text"
  std::optional<std::string> Url;         // "url"

  Json toDictionary() const;
};

}  // namespace ztk::detail
