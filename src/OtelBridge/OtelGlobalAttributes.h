#pragma once

#include <functional>
#include <memory>

#include "OtelBridge/OtelLogRecordProcessor.h"
#include "OtelBridge/OtelSpanProcessor.h"

namespace ztk::detail {

// Answers the attributes to stamp on telemetry now, or null for none. Called on the thread
// that starts a span or emits a record, possibly on several at once.
using OtelAttributesSupplier = std::function<std::shared_ptr<const OtelAttributes>()>;

// Sets the supplier's attributes on every span when it starts (replacing attributes of the
// same keys), then forwards the start; every other call goes to the wrapped processor. It
// always asks for start notifications.
class OtelGlobalAttributesSpanAppender : public OtelSpanProcessor {
 public:
  static std::shared_ptr<OtelGlobalAttributesSpanAppender> processor(const OtelSpanProcessor& processor,
                                                                     OtelAttributesSupplier attributesSupplier);

 private:
  using OtelSpanProcessor::OtelSpanProcessor;
};

// Forwards every emitted record to the wrapped processor; when the supplier answers
// attributes, as a copy whose attributes are the record's merged with them (theirs winning)
// and which has no event name.
class OtelGlobalAttributesLogRecordAppender : public OtelLogRecordProcessor {
 public:
  OtelGlobalAttributesLogRecordAppender(const OtelLogRecordProcessor& processor,
                                        OtelAttributesSupplier attributesSupplier);
};

}  // namespace ztk::detail
