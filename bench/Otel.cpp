// What spans and log records cost the thread that makes them, as OpenTelemetry's performance
// benchmark guideline sets it up (one int attribute and one event per span, a null exporter),
// beside a baseline in the same run: the bare allocations and locked hand-over that any
// design pays for one such span. Targets: a span through the simple processor <= 150 ns; a
// span with one attribute and one event through the batching processor <= 700 ns; a log record
// through the bridge and the front's global-attributes appender into the batching processor
// <= 400 ns. The batching figures also report how many items a full queue dropped.
#include <benchmark/benchmark.h>

#include <mutex>

#include "OtelBridge/OtelGlobalAttributes.h"
#include "OtelBridge/OtelLogRecordExporter.h"
#include "OtelBridge/OtelLogger.h"
#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;
using namespace ztk::detail;

namespace {

struct NullSpanExporter final : SpanExporter {
  ExportResult exportSpans(const SpanBatch&) override { return ExportResult::Success; }
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override {}
};

struct NullLogExporter final : OtelLogRecordExporterImpl {
  OtelExportResult exportRecords(const std::vector<OtelReadableLogRecord>&) override {
    return OtelExportResult::success();
  }
  void shutdown() override {}
  OtelExportResult forceFlush() override { return OtelExportResult::success(); }
};

constexpr int Count = 200000;

void perItem(benchmark::State& state, const char* name) {
  state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()),
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Baseline_AllocateAndQueue(benchmark::State& state) {
  std::mutex mutex;
  std::vector<std::shared_ptr<const SpanData>> queue;
  queue.reserve(2048);
  std::int64_t i = 0;
  for (auto _ : state) {
    auto data = std::make_shared<SpanData>();
    data->name = "span";
    data->attributes.emplace("index", AttributeValue(i++));
    data->events.push_back(SpanEvent{"event", {}, {}, 0});
    std::lock_guard lock(mutex);
    queue.push_back(std::move(data));
    if (queue.size() == 2048) queue.clear();
  }
  perItem(state, "ns_per_span");
}
BENCHMARK(BM_Baseline_AllocateAndQueue)->Iterations(Count);

void BM_SpanSimpleProcessor(benchmark::State& state) {
  auto processor = std::make_shared<SimpleSpanProcessor>(std::make_shared<NullSpanExporter>());
  auto tracer = TracerProviderBuilder().addSpanProcessor(processor).build()->get("bench");
  for (auto _ : state) tracer->spanBuilder("span").startSpan()->end();
  perItem(state, "ns_per_span");
}
BENCHMARK(BM_SpanSimpleProcessor)->Iterations(Count);

void BM_SpanBatchedWithAttributeAndEvent(benchmark::State& state) {
  auto processor = std::make_shared<BatchSpanProcessor>(std::make_shared<NullSpanExporter>());
  auto tracer = TracerProviderBuilder().addSpanProcessor(processor).build()->get("bench");
  std::int64_t i = 0;
  for (auto _ : state) {
    auto span = tracer->spanBuilder("span").setAttribute("index", AttributeValue(i++)).startSpan();
    span->addEvent("event");
    span->end();
  }
  processor->shutdown();
  perItem(state, "ns_per_span");
  state.counters["dropped"] = static_cast<double>(processor->droppedCount());
}
BENCHMARK(BM_SpanBatchedWithAttributeAndEvent)->Iterations(Count);

void BM_LogRecordThroughTheBridge(benchmark::State& state) {
  auto batch = OtelBatchLogRecordProcessor::processor(
      *OtelLogRecordExporter::exporterWithImpl(std::make_shared<NullLogExporter>()));
  auto global =
      std::make_shared<const OtelAttributes>(OtelAttributes{{"user.token_id", OtelAttributeValue::string("t")}});
  auto appender = std::make_shared<OtelGlobalAttributesLogRecordAppender>(*batch->logRecordProcessor(),
                                                                          [global] { return global; });
  auto logger = OtelLoggerProviderBuilder::builder()
                    .withProcessors({appender})
                    .build()
                    ->loggerBuilderWithInstrumentationScopeName("bench")
                    .build();
  const OtelAttributes attributes{{"index", OtelAttributeValue::intValue(7)}};
  const OtelAttributeValue body = OtelAttributeValue::string("record");
  for (auto _ : state) {
    logger->logRecordBuilder().setBody(body).setSeverity(OtelSeverity::info()).setAttributes(attributes).emit();
  }
  batch->logRecordProcessor()->shutdown();
  perItem(state, "ns_per_record");
  state.counters["dropped"] = static_cast<double>(batch->value()->droppedCount());
}
BENCHMARK(BM_LogRecordThroughTheBridge)->Iterations(Count);

}  // namespace

BENCHMARK_MAIN();
