#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// A named event, from the SDK or from a page script. Attributes map texts to texts,
// numbers or booleans.
class TelemetryEvent {
 public:
  // Microsecond precision, so that the records' no-date value (year 1) fits.
  using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

  TelemetryEvent() = default;
  // An event at the current time.
  TelemetryEvent(std::optional<std::string> name, std::optional<Json> attributes);

  // Null unless an object. A field of the wrong type reads as none; a timestamp that is
  // missing, not a text or empty reads as the current time.
  static std::shared_ptr<TelemetryEvent> loadFromDictionary(const Json& value);
  Json toDictionary() const;

  std::optional<std::string> Name;
  std::optional<Json> Attributes;
  std::optional<Date> Timestamp;
};

}  // namespace ztk::detail
