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

  // Every count is written, and fromJsonString() reads each back: a year before 0 as "-"
  // and at least four digits (-0001), a year after 9999 with all its digits (10000).
  static std::string toJsonString(std::int64_t microseconds);
  // Text ending in "Z" is read with "%FT%TZ", any other text with "%FT%T" and taken as
  // UTC: characters after the last field, such as a trailing offset, are not read. Text
  // that does not parse, or holds characters outside ASCII, gives NoDateMicroseconds.
  static std::int64_t fromJsonString(std::string_view text);
};

// Whether the date library may be asked to read `text` with a format whose seconds field
// ("%S") follows "%H:%M:" and none of whose fields before the hours reads a ":" (the wire
// dates' and the cookie dates' formats). The library converts the seconds to its unit even
// when reading them failed, from a value it never set (undefined behaviour); that happens
// only when it has read a time's hours and minutes and no digit or "." follows their second
// ":". It reads from the start of the text, so that place can only be the first one where
// "<1-2 digits>:<1-2 digits>:" ends; what follows the seconds is not read, and not looked
// at here. Refusing that place refuses no text the library would accept.
bool secondsFieldIsReadable(std::string_view text);

}  // namespace ztk::detail
