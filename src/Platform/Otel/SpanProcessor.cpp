#include "Platform/Otel/SpanProcessor.h"

#include "Platform/Otel/Span.h"

namespace ztk::platform::otel {

void SimpleSpanProcessor::onEnd(const std::shared_ptr<Span>& span) {
  if (!span->context().isSampled()) return;
  std::lock_guard lock(mutex_);
  batch_.assign(1, span->toSpanData());
  exporter_->exportSpans(batch_);
  batch_.clear();
}

}  // namespace ztk::platform::otel
