#include "Services/Telemetry/TelemetryWireDate.h"

#include <date/date.h>

#include <sstream>

namespace ztk::detail::telemetry_date {

namespace {
using Micros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
constexpr std::int64_t NoDateMicros = -62135596800000000;
}  // namespace

std::string toJsonString(Date date) {
  try {
    return date::format("%FT%TZ", date);
  } catch (...) {
    return "0001-01-01T00:00:00";
  }
}

std::optional<Date> fromJson(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  std::istringstream in(text);
  Micros parsed;
  in >> date::parse(text.back() == 'Z' ? "%FT%TZ" : "%FT%T", parsed);
  if (in.fail()) parsed = Micros(std::chrono::microseconds(NoDateMicros));
  return parsed;
}

}  // namespace ztk::detail::telemetry_date
