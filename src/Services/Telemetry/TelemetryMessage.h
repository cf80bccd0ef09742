#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// A leveled log message, from the SDK or from a page script. Level is a value of
// TelemetryLogLevelEnum.
class TelemetryMessage {
 public:
  // Microsecond precision, so that the records' no-date value (year 1) fits.
  using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

  TelemetryMessage() = default;
  // A message at the current time.
  TelemetryMessage(std::int64_t level, std::optional<std::string> message, std::optional<Json> attributes);

  // Null unless an object. "level" is read with the enumeration's fromObject (null and
  // unknown texts give None); other fields as for an event.
  static std::shared_ptr<TelemetryMessage> loadFromDictionary(const Json& value);
  Json toDictionary() const;

  std::int64_t Level = 6;
  std::optional<std::string> Message;
  std::optional<Json> Attributes;
  std::optional<Date> Timestamp;
};

}  // namespace ztk::detail
