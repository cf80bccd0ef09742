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

std::optional<std::chrono::system_clock::time_point> toSystemClock(Date date) {
  using std::chrono::microseconds;
  using Clock = std::chrono::system_clock;
  // Whole microseconds within the clock's range: their nanoseconds fit in its duration.
  constexpr auto latest = std::chrono::duration_cast<microseconds>(Clock::duration::max());
  constexpr auto earliest = std::chrono::duration_cast<microseconds>(Clock::duration::min());
  const auto since = date.time_since_epoch();
  if (since < earliest || since > latest) return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(date);
}

}  // namespace ztk::detail
