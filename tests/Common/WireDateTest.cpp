#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>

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
      // Around the four-digit years and beyond them.
      {-62167219200000000, "0000-01-01T00:00:00.000000Z"},
      {253402300800000000, "10000-01-01T00:00:00.000000Z"},
      {951782400000000, "2000-02-29T00:00:00.000000Z"},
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
      // The written form at the edges of its fields; one field out of range gives no date.
      {"2024-02-29T00:00:00.000000Z", 1709164800000000},
      {"2023-02-29T00:00:00.000000Z", noDate},
      {"2024-04-31T00:00:00.000000Z", noDate},
      {"2024-13-01T00:00:00.000000Z", noDate},
      {"2024-00-01T00:00:00.000000Z", noDate},
      {"2024-05-00T00:00:00.000000Z", noDate},
      {"2024-05-01T23:59:60.000000Z", noDate},
      {"2024-05-01T23:60:00.000000Z", noDate},
      {"2024-05-01T10:20:30.999999Z", 1714558830999999},
      {"0000-01-01T00:00:00.000000Z", -62167219200000000},
      {"9999-12-31T23:59:59.999999Z", 253402300799999999},
      {"2024-05-01T10:20:30.12345aZ", noDate},
      {"2024-05-01 10:20:30.123456Z", noDate},
      // Same length, other forms: a signed year, a lower-case "z" read without the literal.
      {"-001-01-01T00:00:00.000000Z", -62198755200000000},
      {"+024-05-01T10:20:30.123456Z", -61399345169876544},
      {"2024-05-01T10:20:30.123456z", 1714558830123456},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTime::fromJsonString(c.text), c.micros) << c.text;
}

// A host may set a global locale whose decimal point is ","; the wire text keeps ".".
TEST(WireDate, IgnoresTheGlobalLocale) {
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  EXPECT_EQ(DateTime::fromJsonString("2024-05-01T10:20:30.5Z"), 1714558830500000);
  EXPECT_EQ(DateTime::fromJsonString("2024-05-01T10:20:30.123456Z"), 1714558830123456);
  EXPECT_EQ(DateTime::toJsonString(253402300800000000), "10000-01-01T00:00:00.000000Z");
  EXPECT_EQ(DateTime::toJsonString(1714558830123456), "2024-05-01T10:20:30.123456Z");
  std::locale::global(previous);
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
