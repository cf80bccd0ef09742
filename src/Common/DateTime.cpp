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

bool secondsFieldIsReadable(std::string_view text) {
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  // For each ":" that ends "<1-2 digits>:<1-2 digits>:", the next character must start a
  // number of seconds.
  for (std::size_t colon = 0; colon < text.size(); ++colon) {
    if (text[colon] != ':' || colon < 3 || !digit(colon - 1)) continue;
    const std::size_t minutes = digit(colon - 2) ? colon - 2 : colon - 1;  // first minute digit
    if (minutes < 2 || text[minutes - 1] != ':' || !digit(minutes - 2)) continue;
    if (!digit(colon + 1) && !(colon + 1 < text.size() && text[colon + 1] == '.')) return false;
  }
  return true;
}

std::int64_t DateTime::fromJsonString(std::string_view text) {
  if (text.empty()) return NoDateMicroseconds;
  for (unsigned char c : text) {
    if (c > 0x7f) return NoDateMicroseconds;
  }
  if (!secondsFieldIsReadable(text)) return NoDateMicroseconds;
  try {
    std::istringstream in{std::string(text)};
    TimePoint point{};
    // "%T" spelled out: the library reads it as these three fields, but with "%T" a failure
    // at the hours or minutes would convert the unset seconds too.
    date::from_stream(in, text.back() == 'Z' ? "%FT%H:%M:%SZ" : "%FT%H:%M:%S", point);
    if (in.fail()) return NoDateMicroseconds;
    return point.time_since_epoch().count();
  } catch (const std::exception&) {
    return NoDateMicroseconds;
  }
}

}  // namespace ztk::detail
