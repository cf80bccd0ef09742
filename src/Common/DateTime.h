#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ztk::detail {

// The wire date format of every JSON record: UTC, "%FT%TZ" with six fractional digits,
// e.g. 2024-05-01T10:20:30.123456Z, as a signed count of microseconds since 1970.
class DateTime {
 public:
  // 0001-01-01T00:00:00Z: the records' value for no date.
  static constexpr std::int64_t NoDateMicroseconds = -62135596800000000;
  // What toJsonString() gives when a count cannot be written as a date.
  static constexpr const char* NoDateText = "0001-01-01T00:00:00";

  // Counts outside the calendar's years -32767 to 32767 give NoDateText.
  static std::string toJsonString(std::int64_t microseconds);
  // Text ending in "Z" is read with "%FT%TZ", any other text with "%FT%T" and taken as
  // UTC (a trailing offset is not read). Text that does not parse, or holds characters
  // outside ASCII, gives NoDateMicroseconds.
  static std::int64_t fromJsonString(std::string_view text);
};

// Whether the date library may be asked to read `text` with a format whose seconds field
// ("%S") follows "%H:%M:". The library converts the seconds to its unit even when reading
// them failed, from a value it never set (undefined behaviour); that happens only when it
// has read a time's hours and minutes and no digit or "." follows their second ":". Every
// such place is refused here, which refuses no text the library would accept: a date text
// holds one time and nothing after a failed seconds field can match.
bool secondsFieldIsReadable(std::string_view text);

}  // namespace ztk::detail
