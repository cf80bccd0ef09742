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
      // Every count has its date, beyond the calendar library's years too.
      {std::numeric_limits<std::int64_t>::max(), "294247-01-10T04:00:54.775807Z"},
      {std::numeric_limits<std::int64_t>::min(), "-290308-12-21T19:59:05.224192Z"},
      {1000000000000000000, "33658-09-27T01:46:40.000000Z"},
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
      // Without Z a trailing offset is not read: the time is taken as UTC. Nor is anything
      // after it, however it ends; with Z the literal must follow the seconds.
      {"2024-05-01T10:20:30+02:00", 1714558830000000},
      {"2024-05-01T10:20:30+01:00:", 1714558830000000},
      {"2024-05-01T10:20:30.5 10:20:x", 1714558830500000},
      {"2024-05-01T10:20:30+01:00:Z", noDate},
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
      // Years beyond four digits only in the written form, whose year has no leading zero.
      {"10000-01-01T00:00:00.000000Z", 253402300800000000},
      {"-10000-01-01T00:00:00.000000Z", -377736739200000000},
      {"02024-05-01T10:20:30.123456Z", noDate},
      {"10000-01-01T00:00:00Z", noDate},
      {"1000000-01-01T00:00:00.000000Z", noDate},
      {"294247-01-10T04:00:54.775808Z", noDate},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTime::fromJsonString(c.text), c.micros) << c.text;
}

// What is written reads back as the same count, for years before 0 (a sign and at least
// four digits) as for those after 9999.
TEST(WireDate, WrittenDatesReadBack) {
  struct Case {
    std::int64_t firstMicrosecond;  // of the year
    const char* year;
    std::int64_t lastMicrosecond;
  };
  const Case cases[] = {
      {-377705116800000000, "-9999", -377673580800000001}, {-62198755200000000, "-0001", -62167219200000001},
      {-62167219200000000, "0000", -62135596800000001},    {-62135596800000000, "0001", -62104060800000001},
      {253370764800000000, "9999", 253402300799999999},    {253402300800000000, "10000", 253433923199999999},
      {3093496444800000000, "99999", 3093527980799999999},
  };
  for (const auto& c : cases) {
    const std::string first = std::string(c.year) + "-01-01T00:00:00.000000Z";
    const std::string last = std::string(c.year) + "-12-31T23:59:59.999999Z";
    EXPECT_EQ(DateTime::toJsonString(c.firstMicrosecond), first);
    EXPECT_EQ(DateTime::toJsonString(c.lastMicrosecond), last);
    EXPECT_EQ(DateTime::fromJsonString(first), c.firstMicrosecond) << first;
    EXPECT_EQ(DateTime::fromJsonString(last), c.lastMicrosecond) << last;
  }

  // Every 90 days or so from -9999 to 99999, at a time of day that moves, and the ends of
  // the counts.
  int failures = 0;
  for (std::int64_t micros = cases[0].firstMicrosecond; micros <= cases[6].lastMicrosecond && failures < 5;
       micros += 7777777777777) {
    const std::string text = DateTime::toJsonString(micros);
    if (DateTime::fromJsonString(text) != micros || (text.front() == '-') != (micros < -62167219200000000)) {
      ADD_FAILURE() << micros << " written as " << text << " reads as " << DateTime::fromJsonString(text);
      ++failures;
    }
  }
  for (std::int64_t micros : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(DateTime::fromJsonString(DateTime::toJsonString(micros)), micros);
  }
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
