#include <gtest/gtest.h>

#include <mutex>

#include "Platform/Otel/Logger.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

namespace {

// Records what the SDK tells a processor; on start it stamps an attribute, as processors that
// add global attributes do.
class RecordingProcessor final : public SpanProcessor {
 public:
  bool isStartRequired() const override { return true; }
  bool isEndRequired() const override { return true; }
  void onStart(const std::optional<SpanContext>& parent, const std::shared_ptr<Span>& span) override {
    parents.push_back(parent);
    span->setAttribute("stamped", AttributeValue("start"));
  }
  void onEnd(const std::shared_ptr<Span>& span) override { ended.push_back(span->toSpanData()); }
  ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }

  std::vector<std::optional<SpanContext>> parents;
  std::vector<std::shared_ptr<const SpanData>> ended;
};

class FixedClock final : public ztk::platform::otel::Clock {
 public:
  Timestamp now() const override { return time; }
  Timestamp time = fromUnixNanos(1'000'000'000);
};

class DropSampler final : public Sampler {
 public:
  SamplingResult shouldSample(const std::optional<SpanContext>&, const TraceId&, const std::string& name, SpanKind,
                              const Attributes&, const std::vector<SpanLink>&) override {
    if (name == "drop") return {false, {}};
    return {true, {{"sampler", AttributeValue(true)}}};
  }
  std::string description() const override { return "test"; }
};

struct Pipeline {
  explicit Pipeline(SpanLimits limits = {}, std::shared_ptr<Sampler> sampler = nullptr) {
    TracerProviderBuilder builder;
    builder.withResource(Resource::create({{"service.name", AttributeValue("test")}}))
        .addSpanProcessor(processor)
        .withClock(clock)
        .withSpanLimits(limits);
    if (sampler) builder.withSampler(sampler);
    tracer = builder.build()->get("scope", "1.0");
  }
  std::shared_ptr<RecordingProcessor> processor = std::make_shared<RecordingProcessor>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  std::shared_ptr<Tracer> tracer;
};

}  // namespace

TEST(OtelSpan, LifecycleFromStartToTheOneEnd) {
  Pipeline p;
  auto span = p.tracer->spanBuilder("work")
                  .setAttribute("stamped", AttributeValue("builder"))
                  .setKind(SpanKind::Client)
                  .startSpan();
  EXPECT_TRUE(span->isRecording());
  EXPECT_EQ(span->attributes().at("stamped").asString(), "start");  // on-start wins over the builder
  span->setAttribute("stamped", AttributeValue("later"));           // and a later set wins again
  span->setStatus(Status::error("timeout"));
  p.clock->time += std::chrono::seconds(2);
  span->end();
  Timestamp firstEnd = p.clock->time;
  p.clock->time += std::chrono::seconds(5);
  span->end();
  span->setAttribute("after", AttributeValue(1));

  ASSERT_EQ(p.processor->ended.size(), 1u);
  const SpanData& data = *p.processor->ended[0];
  EXPECT_FALSE(span->isRecording());
  EXPECT_TRUE(data.hasEnded);
  EXPECT_EQ(data.endTime, firstEnd);
  EXPECT_EQ(span->latency(), std::chrono::seconds(2));
  EXPECT_EQ(data.attributes, (Attributes{{"stamped", AttributeValue("later")}}));
  EXPECT_EQ(data.status, Status::error("timeout"));
  EXPECT_EQ(data.kind, SpanKind::Client);
  EXPECT_EQ(data.scope->name, "scope");
  EXPECT_EQ(data.scope->version, "1.0");
  EXPECT_EQ(data.resource->attributes().at("service.name").asString(), "test");
  EXPECT_FALSE(data.parentSpanId);
  EXPECT_TRUE(data.context.isSampled());
}

// The data of an ended span keeps the span alive, but not its processors: a processor that
// keeps spans (a batch queue) never keeps itself.
TEST(OtelSpan, EndedSpanDataHoldsNoProcessor) {
  std::weak_ptr<RecordingProcessor> processor;
  std::shared_ptr<const SpanData> data;
  {
    Pipeline pipeline;
    processor = pipeline.processor;
    pipeline.tracer->spanBuilder("kept").startSpan()->end();
    data = pipeline.processor->ended.at(0);
  }
  EXPECT_EQ(data->name, "kept");
  EXPECT_TRUE(processor.expired());
}

TEST(OtelSpan, ChildrenShareTheTraceAndNameTheirParent) {
  Pipeline p;
  auto parent = p.tracer->spanBuilder("parent").startSpan();
  auto child = p.tracer->spanBuilder("child").setParent(*parent).startSpan();
  auto root = p.tracer->spanBuilder("root").setParent(*parent).setNoParent().startSpan();
  EXPECT_EQ(child->context().traceId, parent->context().traceId);
  EXPECT_NE(child->context().spanId, parent->context().spanId);
  EXPECT_EQ(child->toSpanData()->parentSpanId, parent->context().spanId);
  EXPECT_NE(root->context().traceId, parent->context().traceId);
  ASSERT_EQ(p.processor->parents.size(), 3u);
  EXPECT_FALSE(p.processor->parents[0]);
  EXPECT_EQ(p.processor->parents[1], parent->context());
  EXPECT_FALSE(p.processor->parents[2]);
}

TEST(OtelSpan, LimitsCountWhatTheyDrop) {
  SpanLimits limits;
  limits.attributeCount = 2;
  limits.eventCount = 1;
  limits.attributesPerEvent = 1;
  limits.linkCount = 1;
  limits.attributeValueLength = 3;
  Pipeline p(limits);
  auto span = p.tracer->spanBuilder("limited")
                  .addLink(SpanContext{TraceId::random(), SpanId::random(), {}, {}, true})
                  .addLink(SpanContext{TraceId::random(), SpanId::random(), {}, {}, false})
                  .startSpan();
  span->setAttribute("a", AttributeValue("long text"));  // "stamped" is already there
  span->setAttribute("b", AttributeValue(2));
  span->setAttribute("stamped", AttributeValue("replaced"));
  span->addEvent("one", {{"x", AttributeValue(1)}, {"y", AttributeValue(2)}});
  span->addEvent("two");
  span->end();
  const SpanData& data = *p.processor->ended.at(0);
  EXPECT_EQ(data.attributes, (Attributes{{"a", AttributeValue("lon")}, {"stamped", AttributeValue("rep")}}));
  EXPECT_EQ(data.totalAttributeCount, 3u);
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].droppedAttributes, 1u);
  EXPECT_EQ(data.totalRecordedEvents, 2u);
  EXPECT_EQ(data.links.size(), 1u);
  EXPECT_EQ(data.totalRecordedLinks, 2u);
}

TEST(OtelSpan, ExceptionEventTable) {
  struct Case {
    ExceptionInfo exception;
    Attributes expected;
  } cases[] = {
      {{"-10003", "the description", std::nullopt},
       {{"exception.type", AttributeValue("-10003")}, {"exception.message", AttributeValue("the description")}}},
      {{"Name", std::nullopt, std::vector<std::string>{"f1", "f2", "f3"}},
       {{"exception.type", AttributeValue("Name")}, {"exception.stacktrace", AttributeValue("f1\nf2\nf3")}}},
      {{"Name", "", std::vector<std::string>{}}, {{"exception.type", AttributeValue("Name")}}},
  };
  for (const auto& c : cases) {
    Pipeline p;
    auto span = p.tracer->spanBuilder("failing").startSpan();
    span->removeAttribute("stamped");
    span->recordException(c.exception, {{"exception.type", AttributeValue("caller")}, {"extra", AttributeValue(1)}});
    span->end();
    span->recordException(c.exception);
    const auto& events = p.processor->ended.at(0)->events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "exception");
    Attributes expected = c.expected;
    expected.emplace("extra", AttributeValue(1));
    EXPECT_EQ(events[0].attributes, expected);
  }
}

TEST(OtelSpan, SamplerDecidesRecordingAndAddsAttributes) {
  Pipeline p({}, std::make_shared<DropSampler>());
  auto dropped = p.tracer->spanBuilder("drop").startSpan();
  auto kept = p.tracer->spanBuilder("keep").startSpan();
  EXPECT_FALSE(dropped->isRecording());
  EXPECT_FALSE(dropped->context().isSampled());
  dropped->setAttribute("x", AttributeValue(1));
  dropped->end();
  kept->end();
  ASSERT_EQ(p.processor->ended.size(), 1u);
  EXPECT_EQ(p.processor->ended[0]->name, "keep");
  EXPECT_EQ(p.processor->ended[0]->attributes.at("sampler"), AttributeValue(true));
}

namespace {

class CollectingLogProcessor final : public LogRecordProcessor {
 public:
  void onEmit(std::shared_ptr<const LogRecord> record) override { records.push_back(std::move(record)); }
  ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  std::vector<std::shared_ptr<const LogRecord>> records;
};

}  // namespace

TEST(OtelLogs, RecordsCarryWhatTheBuilderSetAndTheProviderGives) {
  auto first = std::make_shared<CollectingLogProcessor>();
  auto second = std::make_shared<CollectingLogProcessor>();
  auto clock = std::make_shared<FixedClock>();
  auto provider = LoggerProviderBuilder()
                      .withResource(Resource::create({{"service.name", AttributeValue("test")}}))
                      .withClock(clock)
                      .withProcessors({first})
                      .withProcessors({second})
                      .withLogLimits(LogLimits{2, 4})
                      .build();
  auto logger =
      provider->loggerBuilder("scope").setInstrumentationVersion("semver:1.0.0").setEventDomain("device").build();
  SpanContext context{TraceId::random(), SpanId::random(), TraceFlags{1}, {}, false};
  logger->logRecordBuilder()
      .setBody(AttributeValue("message"))
      .setSeverity(Severity::Fatal)
      .setSpanContext(context)
      .setAttribute("k", AttributeValue(1))
      .setAttributes({{"k", AttributeValue("replaced")}, {"l", AttributeValue("x")}, {"m", AttributeValue("y")}})
      .emit();
  logger->eventBuilder("clicked").setTimestamp(fromUnixNanos(5)).emit();
  auto event = provider->get("bare")->eventBuilder("plain");
  event.setData({{"d", AttributeValue(1)}}).setObservedTimestamp(fromUnixNanos(7));
  event.emit();

  ASSERT_EQ(first->records.size(), 3u);
  ASSERT_EQ(second->records.size(), 3u);
  const LogRecord& log = *first->records[0];
  EXPECT_EQ(log.body, AttributeValue("message"));
  EXPECT_EQ(log.severity, Severity::Fatal);
  EXPECT_EQ(log.spanContext, context);
  EXPECT_EQ(log.timestamp, clock->time);
  EXPECT_EQ(log.observedTimestamp, clock->time);  // filled at emit
  EXPECT_EQ(log.attributes, (Attributes{{"k", AttributeValue("repl")}, {"l", AttributeValue("x")}}));
  EXPECT_EQ(log.droppedAttributes, 1u);
  EXPECT_EQ(log.scope->version, "semver:1.0.0");
  EXPECT_EQ(log.resource->attributes().at("service.name").asString(), "test");

  const LogRecord& clicked = *first->records[1];
  EXPECT_EQ(clicked.eventName, "clicked");
  EXPECT_EQ(clicked.timestamp, fromUnixNanos(5));
  EXPECT_EQ(clicked.observedTimestamp, clock->time);
  EXPECT_EQ(clicked.attributes,
            (Attributes{{"event.domain", AttributeValue("devi")}, {"event.name", AttributeValue("clic")}}));

  const LogRecord& plain = *first->records[2];
  EXPECT_FALSE(plain.attributes.contains("event.domain"));
  EXPECT_EQ(plain.observedTimestamp, fromUnixNanos(7));
  EXPECT_EQ(plain.attributes.at("event.data").asKeyValueList(), (Attributes{{"d", AttributeValue(1)}}));
}
