#include <gtest/gtest.h>

#include "OtelBridge/OtelGlobalAttributes.h"
#include "OtelBridge/OtelLogRecordExporter.h"
#include "OtelBridge/OtelTracer.h"
#include "Telemetry/Recorders.h"

using namespace ztk::detail;

namespace {

class RecordingProcessor final : public OtelLogRecordProcessorImpl {
 public:
  void onEmitWithLogRecord(const OtelReadableLogRecord& record) override { records.push_back(record.value()); }
  OtelExportResult forceFlush() override { return OtelExportResult::failure(); }
  OtelExportResult shutdown() override { return OtelExportResult::success(); }
  std::vector<std::shared_ptr<const ztk::platform::otel::LogRecord>> records;
};

std::string text(const ztk::platform::otel::Attributes& attributes, const std::string& key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? "<absent>" : OtelAttributeValue(it->second).description();
}

}  // namespace

// A null answer forwards records untouched; any map, even an empty one, rebuilds the record
// with the map's values winning and without an event name.
TEST(OtelGlobalAttributesTest, LogAppenderMergesAndDropsTheEventName) {
  struct Case {
    std::shared_ptr<const OtelAttributes> supplied;
    const char* k;
    bool eventName;
  } cases[] = {
      {nullptr, "own", true},
      {std::make_shared<const OtelAttributes>(), "own", false},
      {std::make_shared<const OtelAttributes>(OtelAttributes{{"k", OtelAttributeValue::string("supplied")}}),
       "supplied", false},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<RecordingProcessor>();
    auto inner = OtelLogRecordProcessor::processorWithImpl(recorder);
    auto appender = std::make_shared<OtelGlobalAttributesLogRecordAppender>(*inner, [&] { return c.supplied; });
    auto logger =
        OtelLoggerProviderBuilder::builder().withProcessors({appender}).build()->getWithInstrumentationScopeName("t");
    logger->eventBuilderWithName("ev").setAttributes({{"k", OtelAttributeValue::string("own")}}).emit();
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(text(recorder->records[0]->attributes, "k"), c.k);
    EXPECT_EQ(text(recorder->records[0]->attributes, "event.name"), "ev");
    EXPECT_EQ(recorder->records[0]->eventName.has_value(), c.eventName);
    EXPECT_FALSE(appender->forceFlush().isSuccess());
  }
}

// The supplier wins over the builder's value; a later set on the span wins again. A sampler
// that declines gives a span that does not record.
TEST(OtelGlobalAttributesTest, SpanAppenderAndSampler) {
  struct Decision final : OtelDecisionImpl {
    bool sampled;
    explicit Decision(bool s) : sampled(s) {}
    bool isSampled() const override { return sampled; }
    OtelAttributes attributes() const override { return {{"a", OtelAttributeValue::intValue(1)}}; }
  };
  struct Sampler final : OtelSamplerImpl {
    std::shared_ptr<OtelDecisionImpl> shouldSample(const std::optional<OtelSpanContext>&, const OtelTraceId&,
                                                   const std::string& name, const OtelSpanKind&, const OtelAttributes&,
                                                   const std::vector<OtelSpanData::OtelLink>&) override {
      return std::make_shared<Decision>(name != "dropped");
    }
    std::string description() const override { return "test"; }
  };
  auto recorder = std::make_shared<RecordingSpanExporter>();
  auto simple = OtelSimpleSpanProcessor::processor(*OtelSpanExporter::exporterWithImpl(recorder));
  auto appender = OtelGlobalAttributesSpanAppender::processor(*simple, [] {
    return std::make_shared<const OtelAttributes>(OtelAttributes{{"g", OtelAttributeValue::string("global")}});
  });
  EXPECT_TRUE(appender->isStartRequired());
  auto tracer = OtelTracerProviderBuilder::builder()
                    .withSampler(OtelSampler::sampler(std::make_shared<Sampler>()))
                    .addSpanProcessor(*appender)
                    .build()
                    ->get("scope", std::nullopt);
  auto kept = tracer->spanBuilder("kept")
                  .setAttribute("g", "builder")
                  .setAttribute("c", ztk::detail::OtelGenericValue::number(char{7}))
                  .startSpan();
  auto replaced = tracer->spanBuilder("replaced").startSpan();
  replaced->setAttribute("g", "later");
  auto dropped = tracer->spanBuilder("dropped").startSpan();
  EXPECT_FALSE(dropped->isRecording());
  for (const auto& span : {kept, replaced, dropped}) span->end();
  auto spans = recorder->spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].attributes().at("g").description(), "global");
  EXPECT_EQ(spans[0].attributes().at("c").description(), "true");
  EXPECT_EQ(spans[0].attributes().at("a").description(), "1");
  EXPECT_EQ(spans[1].attributes().at("g").description(), "later");
  EXPECT_FALSE(spans[0].instrumentationScope().version());
}

TEST(OtelExportersTest, FanOutAnswersFailureWhenAnyFails) {
  struct Failing final : OtelLogRecordExporterImpl {
    int calls = 0;
    OtelExportResult exportRecords(const std::vector<OtelReadableLogRecord>&) override {
      ++calls;
      return OtelExportResult::failure();
    }
    void shutdown() override {}
    OtelExportResult forceFlush() override { return OtelExportResult::success(); }
  };
  auto ok = std::make_shared<RecordingLogExporter>();
  auto bad = std::make_shared<Failing>();
  EXPECT_TRUE(OtelMultiLogRecordExporter::multiLogRecordExporter({})->exportRecords({}).isSuccess());
  auto multi = OtelMultiLogRecordExporter::multiLogRecordExporter(
      {OtelLogRecordExporter::exporterWithImpl(ok), OtelLogRecordExporter::exporterWithImpl(bad)});
  OtelReadableLogRecord record(std::make_shared<const ztk::platform::otel::LogRecord>());
  EXPECT_FALSE(multi->exportRecords({record}).isSuccess());
  EXPECT_EQ(ok->records().size(), 1u);
  EXPECT_EQ(bad->calls, 1);
}
