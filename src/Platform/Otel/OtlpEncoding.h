#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Otel/LogRecord.h"
#include "Platform/Otel/SpanData.h"

namespace ztk::platform::otel::otlp {

// A batch as the protobuf body of an OTLP trace or logs export request: records grouped by
// resource, then by instrumentation scope, in batch order.
std::string encodeSpans(const SpanBatch& batch);
std::string encodeLogs(const LogBatch& batch);

// Reads such a body back into records; none when the bytes are not a request.
std::optional<SpanBatch> decodeSpans(std::string_view body);
std::optional<LogBatch> decodeLogs(std::string_view body);

}  // namespace ztk::platform::otel::otlp
