#include "Common/DateTime.h"

#include <date/date.h>

#include <algorithm>
#include <locale>
#include <sstream>

namespace ztk::detail {

namespace {

using Microseconds = std::chrono::microseconds;
using TimePoint = date::sys_time<Microseconds>;

constexpr std::int64_t MicrosecondsPerDay = 86400000000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back, in 64-bit
// arithmetic: the calendar's own year type ends at 32767, long before a count of
// microseconds does.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

constexpr unsigned lastDayOfMonth(std::int64_t year, unsigned month) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : days[month - 1];
}

void putDigits(char* out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

int digitCount(std::uint64_t value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

// Reads `count` decimal digits at `text`; false when one is not a digit.
bool readDigits(const char* text, int count, unsigned& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Exactly the form toJsonString() writes: the year as "-" for years before 0 and at least
// four digits, none of them a leading zero beyond the fourth; then "-MM-DDTHH:MM:SS.ffffffZ"
// with every field in its range. Anything else, valid or not, is left to the library's
// reading, which for a four-digit year in this form gives the same instant, since six
// fractional digits need no rounding.
bool readWrittenForm(std::string_view text, std::int64_t& microseconds) {
  constexpr std::size_t TailSize = 23;  // "-MM-DDTHH:MM:SS.ffffffZ"
  const bool negative = !text.empty() && text.front() == '-';
  if (text.size() < (negative ? 1 : 0) + 4 + TailSize) return false;
  const std::string_view yearText = text.substr(negative ? 1 : 0, text.size() - TailSize - (negative ? 1 : 0));
  if (yearText.size() > 6 || (yearText.size() > 4 && yearText.front() == '0')) return false;
  const char* p = text.data() + text.size() - TailSize;
  if (p[0] != '-' || p[3] != '-' || p[6] != 'T' || p[9] != ':' || p[12] != ':' || p[15] != '.' || p[22] != 'Z') {
    return false;
  }
  unsigned yearDigits, month, day, hour, minute, second, fraction;
  if (!readDigits(yearText.data(), static_cast<int>(yearText.size()), yearDigits) || !readDigits(p + 1, 2, month) ||
      !readDigits(p + 4, 2, day) || !readDigits(p + 7, 2, hour) || !readDigits(p + 10, 2, minute) ||
      !readDigits(p + 13, 2, second) || !readDigits(p + 16, 6, fraction)) {
    return false;
  }
  if (negative && yearDigits == 0) return false;  // "-0000" is not written
  const std::int64_t year = negative ? -std::int64_t{yearDigits} : std::int64_t{yearDigits};
  if (month < 1 || month > 12 || day < 1 || day > lastDayOfMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  std::int64_t days = daysFromCivil(year, month, day);
  std::int64_t timeOfDay = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000000 + fraction;
  // Before 1970 the time is counted back from the next midnight: the midnight that begins
  // the day of the earliest count lies before it. Six-digit years reach past the counts' ends.
  if (days < 0) {
    ++days;
    timeOfDay -= MicrosecondsPerDay;
  }
  return !__builtin_mul_overflow(days, MicrosecondsPerDay, &microseconds) &&
         !__builtin_add_overflow(microseconds, timeOfDay, &microseconds);
}

}  // namespace

std::string DateTime::toJsonString(std::int64_t microseconds) {
  // Floor division, so that a count before 1970 falls on the day it belongs to.
  std::int64_t days = microseconds / MicrosecondsPerDay;
  std::int64_t timeOfDay = microseconds % MicrosecondsPerDay;
  if (timeOfDay < 0) {
    timeOfDay += MicrosecondsPerDay;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  const auto yearDigits = static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year);
  const int yearWidth = std::max(4, digitCount(yearDigits));
  const bool negative = date.year < 0;
  std::string out(static_cast<std::size_t>(negative + yearWidth) + 23, '\0');
  char* p = out.data();
  if (negative) *p++ = '-';
  putDigits(p, yearDigits, yearWidth);
  p += yearWidth;
  const auto time = static_cast<std::uint64_t>(timeOfDay);
  p[0] = '-';
  putDigits(p + 1, date.month, 2);
  p[3] = '-';
  putDigits(p + 4, date.day, 2);
  p[6] = 'T';
  putDigits(p + 7, time / 3600000000, 2);
  p[9] = ':';
  putDigits(p + 10, time / 60000000 % 60, 2);
  p[12] = ':';
  putDigits(p + 13, time / 1000000 % 60, 2);
  p[15] = '.';
  putDigits(p + 16, time % 1000000, 6);
  p[22] = 'Z';
  return out;
}

bool secondsFieldIsReadable(std::string_view text) {
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  // The first ":" that ends "<1-2 digits>:<1-2 digits>:" is the only place where the library
  // reads seconds; the next character must start a number of them.
  for (std::size_t colon = 0; colon < text.size(); ++colon) {
    if (text[colon] != ':' || colon < 3 || !digit(colon - 1)) continue;
    const std::size_t minutes = digit(colon - 2) ? colon - 2 : colon - 1;  // first minute digit
    if (minutes < 2 || text[minutes - 1] != ':' || !digit(minutes - 2)) continue;
    return digit(colon + 1) || (colon + 1 < text.size() && text[colon + 1] == '.');
  }
  return true;
}

std::int64_t DateTime::fromJsonString(std::string_view text) {
  if (std::int64_t micros; readWrittenForm(text, micros)) return micros;
  if (text.empty()) return NoDateMicroseconds;
  for (unsigned char c : text) {
    if (c > 0x7f) return NoDateMicroseconds;
  }
  if (!secondsFieldIsReadable(text)) return NoDateMicroseconds;
  try {
    // The classic locale, so that the decimal point is "." whatever the process's global locale.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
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
