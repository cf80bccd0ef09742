#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Otel/AttributeValue.h"
#include "Platform/Otel/Clock.h"
#include "Platform/Otel/Resource.h"
#include "Platform/Otel/SpanContext.h"

namespace ztk::platform::otel {

// The 24 severity numbers of the OpenTelemetry log data model.
enum class Severity : std::uint8_t {
  Trace = 1,
  Trace2,
  Trace3,
  Trace4,
  Debug,
  Debug2,
  Debug3,
  Debug4,
  Info,
  Info2,
  Info3,
  Info4,
  Warn,
  Warn2,
  Warn3,
  Warn4,
  Error,
  Error2,
  Error3,
  Error4,
  Fatal,
  Fatal2,
  Fatal3,
  Fatal4,
};

// "TRACE", "TRACE2", ... "FATAL4".
std::string_view severityText(Severity severity);

// How much a log record keeps.
struct LogLimits {
  std::int64_t attributeCount = 128;
  std::int64_t attributeValueLength = std::numeric_limits<std::int64_t>::max();
};

// One emitted log record as processors and exporters see it.
struct LogRecord {
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const InstrumentationScope> scope;
  Timestamp timestamp;
  std::optional<Timestamp> observedTimestamp;
  std::optional<SpanContext> spanContext;
  std::optional<Severity> severity;
  std::optional<AttributeValue> body;
  Attributes attributes;
  std::optional<std::string> eventName;
  std::uint32_t droppedAttributes = 0;
};

using LogBatch = std::vector<std::shared_ptr<const LogRecord>>;

}  // namespace ztk::platform::otel
