#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Common/NSDateAdditions.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The outcome of a sign-in or of a local-settings script operation, posted to the account
// back-end with snake_case keys. "action" and "status" travel as numbers.
class ProviderTelemetryEvent {
 public:
  std::optional<std::string> StreamingServiceID;
  std::int64_t Action = 0;  // ProviderTelemetryActionEnum
  std::int64_t Status = 0;
  std::optional<Date> Timestamp;
  // Any values; written through JSONSafeDictionary. Read back as Json values.
  std::optional<std::map<std::string, std::any>> Attributes;

  static std::shared_ptr<ProviderTelemetryEvent> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;
};

}  // namespace ztk::detail
