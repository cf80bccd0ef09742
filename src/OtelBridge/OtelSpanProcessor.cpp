#include "OtelBridge/OtelSpanProcessor.h"

#include <mutex>

#include "Platform/Otel/BatchProcessor.h"

namespace ztk::detail {

namespace {

using platform::otel::ExportResult;
using Timeout = std::optional<std::chrono::milliseconds>;

class MultiSpanProcessor final : public platform::otel::SpanProcessor {
 public:
  explicit MultiSpanProcessor(std::vector<std::shared_ptr<platform::otel::SpanProcessor>> processors)
      : processors_(std::move(processors)) {}
  bool isStartRequired() const override {
    for (const auto& p : processors_) {
      if (p->isStartRequired()) return true;
    }
    return false;
  }
  bool isEndRequired() const override {
    for (const auto& p : processors_) {
      if (p->isEndRequired()) return true;
    }
    return false;
  }
  void onStart(const std::optional<platform::otel::SpanContext>& parent,
               const std::shared_ptr<platform::otel::Span>& span) override {
    for (const auto& p : processors_) {
      if (p->isStartRequired()) p->onStart(parent, span);
    }
  }
  void onEnd(const std::shared_ptr<platform::otel::Span>& span) override {
    for (const auto& p : processors_) {
      if (p->isEndRequired()) p->onEnd(span);
    }
  }
  ExportResult forceFlush(Timeout timeout) override {
    ExportResult result = ExportResult::Success;
    for (const auto& p : processors_) result = platform::otel::combine(result, p->forceFlush(timeout));
    return result;
  }
  ExportResult shutdown(Timeout timeout) override {
    ExportResult result = ExportResult::Success;
    for (const auto& p : processors_) result = platform::otel::combine(result, p->shutdown(timeout));
    return result;
  }

 private:
  std::vector<std::shared_ptr<platform::otel::SpanProcessor>> processors_;
};

std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

}  // namespace

void OtelSpanProcessor::onStartWithParentContext(const std::optional<OtelSpanContext>& parent,
                                                 const OtelReadableSpan& span) {
  std::optional<platform::otel::SpanContext> context;
  if (parent) context = parent->value();
  processor_->onStart(context, span.span());
}

void OtelSpanProcessor::shutdownWithExplicitTimeout(double seconds) { processor_->shutdown(millis(seconds)); }

std::shared_ptr<OtelBatchSpanProcessor> OtelBatchSpanProcessor::processor(const OtelSpanExporter& exporter) {
  return processor(exporter, 5.0, 30.0, 2048, 512);
}

std::shared_ptr<OtelBatchSpanProcessor> OtelBatchSpanProcessor::processor(const OtelSpanExporter& exporter,
                                                                          double scheduleDelay, double exportTimeout,
                                                                          std::int64_t maxQueueSize,
                                                                          std::int64_t maxExportBatchSize) {
  platform::otel::BatchOptions options{millis(scheduleDelay), millis(exportTimeout), maxQueueSize, maxExportBatchSize};
  auto batch = std::make_shared<platform::otel::BatchSpanProcessor>(exporter.spanExporter(), options);
  return std::shared_ptr<OtelBatchSpanProcessor>(new OtelBatchSpanProcessor(std::move(batch)));
}

std::shared_ptr<OtelMultiSpanProcessor> OtelMultiSpanProcessor::processor(
    const std::vector<std::shared_ptr<OtelSpanProcessor>>& processors) {
  std::vector<std::shared_ptr<platform::otel::SpanProcessor>> held;
  for (const auto& p : processors) {
    if (p) held.push_back(p->processor());
  }
  return std::shared_ptr<OtelMultiSpanProcessor>(
      new OtelMultiSpanProcessor(std::make_shared<MultiSpanProcessor>(std::move(held))));
}

OtelSimpleSpanProcessor::OtelSimpleSpanProcessor(const OtelSpanExporter& exporter)
    : OtelSpanProcessor(std::make_shared<platform::otel::SimpleSpanProcessor>(exporter.spanExporter())) {}

std::shared_ptr<OtelSimpleSpanProcessor> OtelSimpleSpanProcessor::processor(const OtelSpanExporter& exporter) {
  return std::make_shared<OtelSimpleSpanProcessor>(exporter);
}

}  // namespace ztk::detail
