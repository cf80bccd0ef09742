#include "Common/DateTime.h"

#include <date/date.h>

#include <locale>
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

// Years 0000 to 9999, whose "%Y" is exactly four digits: the form every record carries.
constexpr std::int64_t firstFourDigitYear() {
  return std::chrono::duration_cast<Microseconds>(date::sys_days{date::year{0} / date::January / 1}.time_since_epoch())
      .count();
}
constexpr std::int64_t lastFourDigitYear() {
  return std::chrono::duration_cast<Microseconds>(
             (date::sys_days{date::year{9999} / date::December / 31} + date::days{1}).time_since_epoch())
             .count() -
         1;
}

void putDigits(char* out, unsigned value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "%FT%TZ" of a count within four-digit years, written without the library's stream.
std::string formatFourDigitYear(std::int64_t microseconds) {
  const TimePoint point{Microseconds{microseconds}};
  const auto day = date::floor<date::days>(point);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<Microseconds> time{point - day};
  std::string out(27, '\0');
  char* p = out.data();
  putDigits(p, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
  p[4] = '-';
  putDigits(p + 5, static_cast<unsigned>(ymd.month()), 2);
  p[7] = '-';
  putDigits(p + 8, static_cast<unsigned>(ymd.day()), 2);
  p[10] = 'T';
  putDigits(p + 11, static_cast<unsigned>(time.hours().count()), 2);
  p[13] = ':';
  putDigits(p + 14, static_cast<unsigned>(time.minutes().count()), 2);
  p[16] = ':';
  putDigits(p + 17, static_cast<unsigned>(time.seconds().count()), 2);
  p[19] = '.';
  putDigits(p + 20, static_cast<unsigned>(time.subseconds().count()), 6);
  p[26] = 'Z';
  return out;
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

// The exact form the records write, "YYYY-MM-DDTHH:MM:SS.ffffffZ", with every field in its
// range. Anything else, valid or not, is left to the library's reading; for this form the
// library gives the same instant, since six fractional digits need no rounding.
bool readWrittenForm(std::string_view text, std::int64_t& microseconds) {
  if (text.size() != 27) return false;
  const char* p = text.data();
  if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' || p[19] != '.' || p[26] != 'Z') {
    return false;
  }
  unsigned year, month, day, hour, minute, second, fraction;
  if (!readDigits(p, 4, year) || !readDigits(p + 5, 2, month) || !readDigits(p + 8, 2, day) ||
      !readDigits(p + 11, 2, hour) || !readDigits(p + 14, 2, minute) || !readDigits(p + 17, 2, second) ||
      !readDigits(p + 20, 6, fraction)) {
    return false;
  }
  const date::year_month_day ymd{date::year{static_cast<int>(year)}, date::month{month}, date::day{day}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return false;
  const auto days = date::sys_days{ymd}.time_since_epoch().count();
  microseconds = ((static_cast<std::int64_t>(days) * 24 + hour) * 60 + minute) * 60 + second;
  microseconds = microseconds * 1000000 + fraction;
  return true;
}

}  // namespace

std::string DateTime::toJsonString(std::int64_t microseconds) {
  if (microseconds >= firstFourDigitYear() && microseconds <= lastFourDigitYear()) {
    return formatFourDigitYear(microseconds);
  }
  if (microseconds < firstWritable() || microseconds > lastWritable()) return NoDateText;
  try {
    return date::format(std::locale::classic(), "%FT%TZ", TimePoint{Microseconds{microseconds}});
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
