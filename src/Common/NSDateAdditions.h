#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ztk::detail {

// A date of the records: a point in UTC at microsecond precision.
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// 0001-01-01T00:00:00Z, the records' value for no date.
inline constexpr Date NoDate{std::chrono::microseconds{-62135596800000000}};

// The date of a wire date text; none for none and the empty text. Text that does not
// parse gives NoDate.
std::optional<Date> fromJsonString(const std::optional<std::string>& text);

// The wire date text of a date. A finer time point is first truncated toward zero to
// whole microseconds.
std::string toJsonString(Date date);
std::string toJsonString(std::chrono::system_clock::time_point date);

// The date on the system clock, whose nanoseconds span only about 1677-09-21 to 2262-04-11;
// none for a date outside that range, which the conversion would otherwise wrap (9999-12-31,
// a common "no end", would become a date in 1816).
std::optional<std::chrono::system_clock::time_point> toSystemClock(Date date);

}  // namespace ztk::detail
