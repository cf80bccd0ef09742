#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "OtelBridge/OtelSpan.h"
#include "OtelBridge/OtelSpanExporter.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::detail {

// Any span processor of the pipeline: told when spans start and end. Each operation acts on
// the held processor; providers and other processors receive the held processor itself.
class OtelSpanProcessor {
 public:
  explicit OtelSpanProcessor(std::shared_ptr<platform::otel::SpanProcessor> processor)
      : processor_(std::move(processor)) {}
  virtual ~OtelSpanProcessor() = default;

  bool isStartRequired() const { return processor_->isStartRequired(); }
  bool isEndRequired() const { return processor_->isEndRequired(); }
  void onStartWithParentContext(const std::optional<OtelSpanContext>& parent, const OtelReadableSpan& span);
  void onEndWithSpan(const OtelReadableSpan& span) { processor_->onEnd(span.span()); }
  void shutdownWithExplicitTimeout(double seconds);
  void forceFlush() { processor_->forceFlush(); }

  const std::shared_ptr<platform::otel::SpanProcessor>& processor() const { return processor_; }

 private:
  std::shared_ptr<platform::otel::SpanProcessor> processor_;
};

// Queues ended, sampled spans and exports them in batches on a worker thread of its own.
class OtelBatchSpanProcessor : public OtelSpanProcessor {
 public:
  // Schedule delay 5 s, export time-out 30 s, queue 2048 spans, 512 per export.
  static std::shared_ptr<OtelBatchSpanProcessor> processor(const OtelSpanExporter& exporter);
  // The caller's values, handed on unchecked; out-of-range values fall back to the defaults.
  static std::shared_ptr<OtelBatchSpanProcessor> processor(const OtelSpanExporter& exporter, double scheduleDelay,
                                                           double exportTimeout, std::int64_t maxQueueSize,
                                                           std::int64_t maxExportBatchSize);

 private:
  using OtelSpanProcessor::OtelSpanProcessor;
};

// Forwards every notification to each processor of its list, in order, asking each for start
// or end notifications only when it wants them.
class OtelMultiSpanProcessor : public OtelSpanProcessor {
 public:
  static std::shared_ptr<OtelMultiSpanProcessor> processor(
      const std::vector<std::shared_ptr<OtelSpanProcessor>>& processors);

 private:
  using OtelSpanProcessor::OtelSpanProcessor;
};

// Exports each sampled span alone, through its exporter, when the span ends.
class OtelSimpleSpanProcessor : public OtelSpanProcessor {
 public:
  explicit OtelSimpleSpanProcessor(const OtelSpanExporter& exporter);
  static std::shared_ptr<OtelSimpleSpanProcessor> processor(const OtelSpanExporter& exporter);
};

}  // namespace ztk::detail
