// Span and log-record throughput through the batching processors into a null exporter, with
// one int attribute and one event per span, as OpenTelemetry's performance-benchmark guideline
// sets it up.
#include <benchmark/benchmark.h>

#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

namespace {

struct NullSpanExporter final : SpanExporter {
  ExportResult exportSpans(const SpanBatch&) override { return ExportResult::Success; }
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override {}
};

struct NullLogExporter final : LogRecordExporter {
  ExportResult exportLogs(const LogBatch&) override { return ExportResult::Success; }
  ExportResult forceFlush() override { return ExportResult::Success; }
  void shutdown() override {}
};

constexpr int Count = 100000;

void BM_SpanStartEnd(benchmark::State& state) {
  auto processor = std::make_shared<BatchSpanProcessor>(std::make_shared<NullSpanExporter>());
  auto tracer = TracerProviderBuilder().addSpanProcessor(processor).build()->get("bench");
  std::int64_t i = 0;
  for (auto _ : state) {
    auto span = tracer->spanBuilder("span").setAttribute("index", AttributeValue(i++)).startSpan();
    span->addEvent("event");
    span->end();
  }
  processor->shutdown();
  state.counters["ns_per_span"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpanStartEnd)->Iterations(Count);

void BM_LogRecordEmit(benchmark::State& state) {
  auto processor = std::make_shared<BatchLogRecordProcessor>(std::make_shared<NullLogExporter>());
  auto logger = LoggerProviderBuilder().withProcessors({processor}).build()->get("bench");
  std::int64_t i = 0;
  for (auto _ : state) {
    logger->logRecordBuilder()
        .setBody(AttributeValue("record"))
        .setSeverity(Severity::Info)
        .setAttribute("index", AttributeValue(i++))
        .emit();
  }
  processor->shutdown();
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LogRecordEmit)->Iterations(Count);

}  // namespace

BENCHMARK_MAIN();
