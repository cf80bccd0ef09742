#include <gtest/gtest.h>

#include <limits>

#include "Model/TelemetryLogLevelEnum.h"
#include "OtelBridge/OtelLogger.h"
#include "OtelBridge/OtelResource.h"
#include "OtelBridge/OtelSpanContext.h"
#include "OtelBridge/OtelTracer.h"
#include "Services/Telemetry/TelemetryService.h"

using namespace ztk::detail;
using ztk::platform::otel::AttributeValue;

TEST(OtelAttributeValueTest, DescriptionOfEachKind) {
  struct Case {
    OtelAttributeValue value;
    const char* text;
  } cases[] = {
      {OtelAttributeValue::string(std::nullopt), ""},
      {OtelAttributeValue::string("a b"), "a b"},
      {OtelAttributeValue::boolValue(true), "true"},
      {OtelAttributeValue::boolValue(false), "false"},
      {OtelAttributeValue::intValue(-5), "-5"},
      {OtelAttributeValue::doubleValue(5), "5.0"},
      {OtelAttributeValue::doubleValue(0.1), "0.1"},
      {OtelAttributeValue::doubleValue(-2.5), "-2.5"},
      {OtelAttributeValue::stringArray({"a", "b"}), R"(["a", "b"])"},
      {OtelAttributeValue::stringArray({"q\"", "b\\"}), R"(["q\"", "b\\"])"},
      {OtelAttributeValue::stringArray({}), "[]"},
      {OtelAttributeValue::intArray({1, -2}), "[1, -2]"},
      {OtelAttributeValue::doubleArray({1, 0.5}), "[1.0, 0.5]"},
      {OtelAttributeValue(AttributeValue(std::vector<bool>{true, false})), "[true, false]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

// Spans read char and bool numbers as booleans; log records keep their value as an integer.
TEST(OtelGenericValueTest, SpanAndLogRules) {
  const auto big = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    OtelGenericValue value;
    std::optional<AttributeValue> span;
    std::optional<AttributeValue> log;
  } cases[] = {
      {"text", OtelGenericValue("x"), AttributeValue("x"), AttributeValue("x")},
      {"platform true", OtelGenericValue::boolean(true), AttributeValue(true), AttributeValue(true)},
      {"json false", OtelGenericValue::fromJson(ztk::Json(false)), AttributeValue(false), AttributeValue(false)},
      {"int 1", OtelGenericValue::number(1), AttributeValue(std::int64_t{1}), AttributeValue(std::int64_t{1})},
      {"json 42", OtelGenericValue::fromJson(ztk::Json(42)), AttributeValue(std::int64_t{42}),
       AttributeValue(std::int64_t{42})},
      {"float 1.5", OtelGenericValue::number(1.5f), AttributeValue(1.5), AttributeValue(1.5)},
      {"float 0.1", OtelGenericValue::number(0.1f), AttributeValue(static_cast<double>(0.1f)),
       AttributeValue(static_cast<double>(0.1f))},
      {"json 2.25", OtelGenericValue::fromJson(ztk::Json(2.25)), AttributeValue(2.25), AttributeValue(2.25)},
      {"char 7", OtelGenericValue::number(char{7}), AttributeValue(true), AttributeValue(std::int64_t{7})},
      {"char 0", OtelGenericValue::number(char{0}), AttributeValue(false), AttributeValue(std::int64_t{0})},
      {"bool number", OtelGenericValue::number(true), AttributeValue(true), AttributeValue(std::int64_t{1})},
      {"unsigned in range", OtelGenericValue::number(std::uint64_t{9}), AttributeValue(std::int64_t{9}),
       AttributeValue(std::int64_t{9})},
      {"unsigned beyond", OtelGenericValue::number(big), std::nullopt, std::nullopt},
      {"json array", OtelGenericValue::fromJson(ztk::Json::array({1})), std::nullopt, std::nullopt},
      {"json null", OtelGenericValue::fromJson(ztk::Json(nullptr)), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.toSpanAttribute(), c.span) << c.what;
    EXPECT_EQ(c.value.toLogAttribute(), c.log) << c.what;
  }
}

TEST(OtelResourceTest, KeyCheckEmptiesTheWholeResource) {
  const auto one = OtelAttributeValue::intValue(1);
  struct Case {
    std::string badKey;
    bool kept;
  } cases[] = {{"ok.key", true},
               {"", false},
               {std::string(255, 'k'), true},
               {std::string(256, 'k'), false},
               {"tab\tkey", false},
               {"caf\xc3\xa9", false},
               {"space key~", true}};
  for (const auto& c : cases) {
    auto resource = OtelResource::resource({{"a", one}, {c.badKey, one}});
    EXPECT_EQ(resource.attributes().size(), c.kept ? 2u : 0u) << c.badKey.size();
  }
}

TEST(OtelResourceTest, MergingAndMerge) {
  auto a = OtelResource::resource({{"a", OtelAttributeValue::intValue(1)}, {"b", OtelAttributeValue::intValue(2)}});
  auto b = OtelResource::resource({{"b", OtelAttributeValue::intValue(3)}});
  auto merged = a.merging(b);
  EXPECT_EQ(merged.attributes().at("b").description(), "3");
  EXPECT_EQ(merged.attributes().at("a").description(), "1");
  EXPECT_EQ(a.attributes().at("b").description(), "2");
  a.merge(b);
  EXPECT_EQ(a.attributes().at("b").description(), "3");
}

TEST(OtelSpanIdentityTest, IdsFlagsAndStatus) {
  EXPECT_EQ(OtelSpanId::spanId("00f067aa0ba902b7", 0).hexString(), "00f067aa0ba902b7");
  EXPECT_FALSE(OtelSpanId::spanId("00f067aa0ba902b7", 1).isValid());
  EXPECT_FALSE(OtelSpanId::spanId("00f067aa0ba902b7", -1).isValid());
  auto trace = OtelTraceId::traceId("4BF92F3577B34DA6A3CE929D0E0E4736", 0);
  EXPECT_EQ(trace.hexString(), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(OtelTraceId::traceId("a3ce929d0e0e4736", 0).rawHigherLong(), 0u);

  auto flags = OtelSpanContext(ztk::platform::otel::SpanContext{}).traceFlags();
  auto sampled = flags.settingIsSampled(true);
  EXPECT_EQ(sampled.hexString(), "01");
  EXPECT_EQ(flags.hexString(), "00");

  struct Case {
    OtelStatus status;
    bool ok, error;
    const char* name;
    std::int64_t code;
  } cases[] = {{OtelStatus::OK(), true, false, "ok", 0},
               {OtelStatus::UNSET(), false, false, "unset", 1},
               {OtelStatus::ERROR(), false, true, "error", 2},
               {OtelStatus::error("timeout"), false, true, "error", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.isOk(), c.ok);
    EXPECT_EQ(c.status.isError(), c.error);
    EXPECT_EQ(c.status.name(), c.name);
    EXPECT_EQ(c.status.code(), c.code);
  }
}

// Each level's severity (number and text) and logging flag.
TEST(TelemetryLogLevelTest, SeverityAndFlagTable) {
  struct Case {
    std::int64_t level;
    const char* text;
    int severityNumber;
    const char* severityText;
    int flag;
  } cases[] = {{0, "Trace", 1, "TRACE", 16},  {1, "Debug", 5, "DEBUG", 8},  {2, "Information", 9, "INFO", 4},
               {3, "Warning", 13, "WARN", 2}, {4, "Error", 17, "ERROR", 1}, {5, "Critical", 21, "FATAL", 1},
               {6, "None", 9, "INFO", 4},     {42, "None", 9, "INFO", 4},   {-1, "None", 9, "INFO", 4}};
  for (const auto& c : cases) {
    auto severity = TelemetryService::severityForLevel(c.level);
    EXPECT_EQ(severity.index() + 1, c.severityNumber) << c.level;
    EXPECT_EQ(severity.description(), c.severityText) << c.level;
    EXPECT_EQ(TelemetryLogLevelEnum::levelToLogFlag(c.level), c.flag) << c.level;
    EXPECT_EQ(TelemetryLogLevelEnum::toString(c.level), c.text) << c.level;
  }
  EXPECT_EQ(OtelSeverity::fatal4().index(), 23);
  EXPECT_EQ(OtelSeverity::warn3().description(), "WARN3");
}

TEST(OtelEventDomainTest, DeviceIsOneSharedValue) {
  EXPECT_EQ(&OtelSemanticAttributes::OtelEventDomainValues::device(),
            &OtelSemanticAttributes::OtelEventDomainValues::device());
  EXPECT_EQ(OtelSemanticAttributes::OtelEventDomainValues::device().description(), "device");
}
