#include "Common/NSDateAdditions.h"

#include "Common/DateTime.h"

namespace ztk::detail {

std::optional<Date> fromJsonString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return Date{std::chrono::microseconds{DateTime::fromJsonString(*text)}};
}

std::string toJsonString(Date date) { return DateTime::toJsonString(date.time_since_epoch().count()); }

std::string toJsonString(std::chrono::system_clock::time_point date) {
  // duration_cast truncates toward zero.
  return DateTime::toJsonString(std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count());
}

}  // namespace ztk::detail
