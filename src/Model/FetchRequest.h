#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/RecordFields.h"

namespace ztk::detail {

// A page script's request to make an HTTP fetch for it. Read only.
class FetchRequest {
 public:
  std::optional<StringMap> Headers;  // "headers"; non-text values as none
  std::int64_t Cache = 0;            // FetchRequestCacheEnum, "cache"
  std::int64_t Method = 0;           // FetchRequestMethodEnum, "method"
  std::int64_t Redirect = 0;         // FetchRequestRedirectEnum, "redirect"
  std::optional<std::string> Url;    // "url"
  std::optional<std::string> Body;   // "body": bytes, sent as standard Base64

  static std::shared_ptr<FetchRequest> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
