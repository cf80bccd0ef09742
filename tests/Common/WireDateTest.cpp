#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Common/DateTime.h"
#include "Common/NSDateAdditions.h"

namespace {

using ztk::detail::DateTime;
constexpr std::int64_t noDate = DateTime::NoDateMicroseconds;

TEST(WireDate, FormatsMicrosecondCounts) {
  struct Case {
    std::int64_t micros;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {noDate, "0001-01-01T00:00:00.000000Z"},
      {1, "1970-01-01T00:00:00.000001Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {1714558830123456, "2024-05-01T10:20:30.123456Z"},
      {253402300799999999, "9999-12-31T23:59:59.999999Z"},
      // Beyond the calendar's years the library would print a wrong date.
      {std::numeric_limits<std::int64_t>::max(), "0001-01-01T00:00:00"},
      {std::numeric_limits<std::int64_t>::min(), "0001-01-01T00:00:00"},
      {1000000000000000000, "0001-01-01T00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTime::toJsonString(c.micros), c.text) << c.micros;
}

TEST(WireDate, ParsesTextWithAndWithoutZ) {
  struct Case {
    const char* text;
    std::int64_t micros;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00.000000Z", 0},
      {"0001-01-01T00:00:00", noDate},
      {"2024-05-01T10:20:30.5Z", 1714558830500000},
      {"2024-05-01T10:20:30.123456Z", 1714558830123456},
      {"2024-05-01T10:20:30Z", 1714558830000000},
      {"2024-5-1T1:2:3Z", 1714525323000000},
      // Seven fractional digits: the seventh meets the literal Z; without Z it is not read.
      {"2024-05-01T10:20:30.1234567Z", noDate},
      {"2024-05-01T10:20:30.1234567", 1714558830123456},
      // Without Z a trailing offset is not read: the time is taken as UTC.
      {"2024-05-01T10:20:30+02:00", 1714558830000000},
      {"2024-02-30T00:00:00Z", noDate},
      {"2024-05-01T24:00:00Z", noDate},
      {"2024-05-01T10:20Z", noDate},
      {"2024-05-01", noDate},
      {"yesterday", noDate},
      {"", noDate},
      {"2024-05-01T10:20:30.5\xC3\xA9Z", noDate},
      // A time whose fields stop short: the library would convert seconds it never read.
      {"2024-05-01Tgin", noDate},
      {"2024-05-01T10:xx", noDate},
      {"2024-05-01T10:20:xx", noDate},
      {"2024-05-01T10:20:", noDate},
      {"2024-05-01T10:20:.Z", 1714558800000000},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTime::fromJsonString(c.text), c.micros) << c.text;
}

TEST(WireDate, DateAdditionsTellNoneFromNoDateAndTruncateTowardZero) {
  using ztk::detail::Date;
  using ztk::detail::fromJsonString;
  using ztk::detail::toJsonString;
  EXPECT_EQ(fromJsonString(std::nullopt), std::nullopt);
  EXPECT_EQ(fromJsonString(std::string()), std::nullopt);
  EXPECT_EQ(fromJsonString(std::string("garbage")), ztk::detail::NoDate);
  EXPECT_EQ(fromJsonString(std::string("2024-05-01T10:20:30.5Z")), Date{std::chrono::microseconds{1714558830500000}});
  EXPECT_EQ(toJsonString(ztk::detail::NoDate), "0001-01-01T00:00:00.000000Z");

  using std::chrono::nanoseconds;
  using SystemTime = std::chrono::system_clock::time_point;
  EXPECT_EQ(toJsonString(SystemTime{nanoseconds{1500}}), "1970-01-01T00:00:00.000001Z");
  EXPECT_EQ(toJsonString(SystemTime{nanoseconds{-1500}}), "1969-12-31T23:59:59.999999Z");

  // A written date reads back as the same microsecond.
  const Date date{std::chrono::microseconds{1714558830123456}};
  EXPECT_EQ(fromJsonString(toJsonString(date)), date);
}

}  // namespace
