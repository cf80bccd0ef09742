#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail::telemetry_date {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The records' wire date text: UTC, "%FT%TZ" at microsecond precision.
std::string toJsonString(Date date);
// None for anything but a non-empty text; a text that does not parse reads as the no-date
// value 0001-01-01T00:00:00Z.
std::optional<Date> fromJson(const Json& value);

}  // namespace ztk::detail::telemetry_date
