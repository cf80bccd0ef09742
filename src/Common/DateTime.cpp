#include "Common/DateTime.h"

#include <date/date.h>

#include <sstream>

namespace ztk::detail {

namespace {

using Microseconds = std::chrono::microseconds;
using TimePoint = date::sys_time<Microseconds>;

// The calendar's year type holds -32767 to 32767; beyond it the library's arithmetic
// wraps and would print a wrong date.
constexpr std::int64_t firstWritable() {
  return std::chrono::duration_cast<Microseconds>(
             date::sys_days{date::year::min() / date::January / 1}.time_since_epoch())
      .count();
}
constexpr std::int64_t lastWritable() {
  return std::chrono::duration_cast<Microseconds>(
             (date::sys_days{date::year::max() / date::December / 31} + date::days{1}).time_since_epoch())
             .count() -
         1;
}

}  // namespace

std::string DateTime::toJsonString(std::int64_t microseconds) {
  if (microseconds < firstWritable() || microseconds > lastWritable()) return NoDateText;
  try {
    return date::format("%FT%TZ", TimePoint{Microseconds{microseconds}});
  } catch (const std::exception&) {
    return NoDateText;
  }
}

std::int64_t DateTime::fromJsonString(std::string_view text) {
  if (text.empty()) return NoDateMicroseconds;
  for (unsigned char c : text) {
    if (c > 0x7f) return NoDateMicroseconds;
  }
  try {
    std::istringstream in{std::string(text)};
    TimePoint point{};
    date::from_stream(in, text.back() == 'Z' ? "%FT%TZ" : "%FT%T", point);
    if (in.fail()) return NoDateMicroseconds;
    return point.time_since_epoch().count();
  } catch (const std::exception&) {
    return NoDateMicroseconds;
  }
}

}  // namespace ztk::detail
