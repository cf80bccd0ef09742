#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "Platform/Otel/Limits.h"
#include "Platform/Otel/LogRecord.h"
#include "Platform/Otel/Resource.h"
#include "Platform/Otel/SpanContext.h"

using namespace ztk::platform::otel;

TEST(OtelResource, KeyCheckDropsTheWholeSetAtTheFirstBadKey) {
  struct Case {
    std::string key;
    bool kept;
  } cases[] = {{"service.name", true}, {std::string(255, 'k'), true}, {std::string(256, 'k'), false}, {"", false},
               {"tab\there", false},   {"caf\xC3\xA9", false},        {"space is fine ~", true}};
  for (const auto& c : cases) {
    Resource resource = Resource::create({{c.key, AttributeValue("v")}, {"other", AttributeValue(1)}});
    EXPECT_EQ(resource.attributes().size(), c.kept ? 2u : 0u) << c.key;
  }
}

TEST(OtelResource, MergeAndMergingOverlayTheArgument) {
  Resource a = Resource::create({{"a", AttributeValue(1)}, {"b", AttributeValue(2)}});
  Resource b = Resource::create({{"b", AttributeValue(3)}});
  Resource merged = a.merging(b);
  EXPECT_EQ(merged.attributes(), (Attributes{{"a", AttributeValue(1)}, {"b", AttributeValue(3)}}));
  EXPECT_EQ(a.attributes().at("b"), AttributeValue(2));
  a.merge(b);
  EXPECT_EQ(a, merged);
  // merge() takes any key; merging() checks the result.
  Resource bad = Resource::unchecked({{"", AttributeValue("x")}});
  Resource c = Resource::create({{"c", AttributeValue("c")}});
  EXPECT_TRUE(c.merging(bad).attributes().empty());
  c.merge(bad);
  EXPECT_EQ(c.attributes().size(), 2u);
}

TEST(OtelResource, SdkDefaultNamesAnUnknownServiceAndTheSdk) {
  const Resource resource = Resource::sdkDefault();
  const Attributes& attributes = resource.attributes();
  EXPECT_EQ(attributes.at("service.name").asString().rfind("unknown_service:", 0), 0u);
  EXPECT_EQ(attributes.at("telemetry.sdk.name").asString(), "opentelemetry");
  EXPECT_TRUE(attributes.contains("telemetry.sdk.language"));
  EXPECT_TRUE(attributes.contains("telemetry.sdk.version"));
}

TEST(OtelIds, HexReadingTable) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::string traceHex;
    std::string spanHex;
  } cases[] = {
      {"0123456789abcdef0123456789ABCDEF", 0, "0123456789abcdef0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdef", 0, "00000000000000000123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdef", 1, std::string(32, '0'), std::string(16, '0')},
      {"0123456789abcdeg0123456789abcdef", 0, std::string(32, '0'), std::string(16, '0')},
      {"abc", 9, std::string(32, '0'), std::string(16, '0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TraceId::fromHex(c.text, c.offset).hex(), c.traceHex) << c.text;
    EXPECT_EQ(SpanId::fromHex(c.text, c.offset).hex(), c.spanHex) << c.text;
  }
  TraceId id = TraceId::fromHex("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(TraceId::fromBytes(id.bytes()), id);
  EXPECT_EQ(SpanId::fromBytes(SpanId{42}.bytes()).value, 42u);
}

TEST(OtelIds, RandomIdsAreValidAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    TraceId trace = TraceId::random();
    SpanId span = SpanId::random();
    ASSERT_TRUE(trace.isValid());
    ASSERT_TRUE(span.isValid());
    seen.insert(trace.hex());
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Each thread, and each process after a fork, draws ids of its own sequence.
TEST(OtelIds, ThreadsAndForkedProcessesDrawDifferentIds) {
  SpanId::random();  // this thread's generator is seeded
  std::string other;
  std::thread([&] { other = SpanId::random().hex(); }).join();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string id = SpanId::random().hex();
    ssize_t written = ::write(pipeEnds[1], id.data(), id.size());
    ::_exit(written == 16 ? 0 : 1);
  }
  std::string mine = SpanId::random().hex();
  char buffer[16];
  ASSERT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 16);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string childs(buffer, sizeof buffer);
  EXPECT_NE(childs, mine);
  EXPECT_NE(other, mine);
}

TEST(OtelTraceState, SettingPutsTheEntryFirstAndKeepsTheReceiver) {
  TraceState state = TraceState::fromHeader("a=1, b=2,bad key=3,c=");
  EXPECT_EQ(state.toHeader(), "a=1,b=2");
  TraceState changed = state.setting("b", "9").setting("k", "v");
  EXPECT_EQ(changed.toHeader(), "k=v,b=9,a=1");
  EXPECT_EQ(state.get("k"), std::nullopt);
  EXPECT_EQ(changed.removing("a").toHeader(), "k=v,b=9");
  EXPECT_EQ(state.setting("Upper", "v"), state);
  EXPECT_EQ(state.setting("k", "a,b"), state);
  TraceState full;
  for (int i = 0; i < 40; ++i) full = full.setting("k" + std::to_string(i), "v");
  EXPECT_EQ(full.entries().size(), TraceState::MaxEntries);
  EXPECT_EQ(full.entries().front().first, "k39");
}

TEST(OtelTraceFlags, SampledBitLeavesTheOthers) {
  EXPECT_EQ(TraceFlags{0x00}.withSampled(true).bits, 0x01);
  EXPECT_EQ(TraceFlags{0x03}.withSampled(false).bits, 0x02);
}

TEST(OtelSeverity, NumbersAndTexts) {
  struct Case {
    Severity severity;
    int number;
    const char* text;
  } cases[] = {{Severity::Trace, 1, "TRACE"},  {Severity::Trace4, 4, "TRACE4"}, {Severity::Debug, 5, "DEBUG"},
               {Severity::Info, 9, "INFO"},    {Severity::Warn, 13, "WARN"},    {Severity::Error2, 18, "ERROR2"},
               {Severity::Fatal, 21, "FATAL"}, {Severity::Fatal4, 24, "FATAL4"}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.severity), c.number);
    EXPECT_EQ(severityText(c.severity), c.text);
  }
}

TEST(OtelLimits, TruncationStopsOnACharacterBoundary) {
  EXPECT_EQ(limits::truncate(AttributeValue("h\xC3\xA9llo"), 2).asString(), "h");
  EXPECT_EQ(limits::truncate(AttributeValue(std::vector<std::string>{"abcdef", "xy"}), 3).asStringArray(),
            (std::vector<std::string>{"abc", "xy"}));
  EXPECT_EQ(limits::truncate(AttributeValue(7), 0).asInt(), 7);
}
