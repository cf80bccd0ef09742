#include "OtelBridge/OtelSpanContext.h"

#include <cstdio>

namespace ztk::detail {

OtelTraceId OtelTraceId::traceId(const std::string& text, std::int64_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) > text.size()) return OtelTraceId(platform::otel::TraceId{});
  return OtelTraceId(platform::otel::TraceId::fromHex(text, static_cast<std::size_t>(offset)));
}

OtelSpanId OtelSpanId::spanId(const std::string& text, std::int64_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) > text.size()) return OtelSpanId(platform::otel::SpanId{});
  return OtelSpanId(platform::otel::SpanId::fromHex(text, static_cast<std::size_t>(offset)));
}

std::string OtelTraceFlags::hexString() const {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(traceFlags_.bits));
  return buffer;
}

std::vector<OtelTraceState::OtelEntry> OtelTraceState::entries() const {
  std::vector<OtelEntry> out;
  for (const auto& [key, value] : traceState_.entries()) out.emplace_back(key, value);
  return out;
}

OtelSpanContext OtelSpanContext::create(const OtelTraceId& traceId, const OtelSpanId& spanId,
                                        const OtelTraceFlags& flags, const OtelTraceState& state) {
  return OtelSpanContext(
      platform::otel::SpanContext{traceId.value(), spanId.value(), flags.value(), state.value(), false});
}

OtelSpanContext OtelSpanContext::createFromRemoteParent(const OtelTraceId& traceId, const OtelSpanId& spanId,
                                                        const OtelTraceFlags& flags, const OtelTraceState& state) {
  return OtelSpanContext(
      platform::otel::SpanContext{traceId.value(), spanId.value(), flags.value(), state.value(), true});
}

std::string OtelSpanContext::description() const {
  return "SpanContext{traceId=" + traceId().hexString() + ", spanId=" + spanId().hexString() +
         ", traceFlags=" + traceFlags().hexString() + ", remote=" + (isRemote() ? "true" : "false") + "}";
}

}  // namespace ztk::detail
