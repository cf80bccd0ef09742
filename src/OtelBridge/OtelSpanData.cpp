#include "OtelBridge/OtelSpanData.h"

#include <algorithm>

namespace ztk::detail {

namespace {
std::uint64_t counter(std::int64_t count) { return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)); }
}  // namespace

OtelSpanData::OtelEvent OtelSpanData::OtelEvent::event(const std::string& name, OtelDate timestamp,
                                                       const std::optional<OtelAttributes>& attributes) {
  platform::otel::SpanEvent event;
  event.name = name;
  event.time = toOtelTimestamp(timestamp);
  if (attributes) event.attributes = toPlatformAttributes(*attributes);
  return OtelEvent(std::move(event));
}

OtelSpanData::OtelEvent OtelSpanData::OtelEvent::event(const OtelEvent& other, OtelDate timestamp) {
  platform::otel::SpanEvent event = other.event_;
  event.time = toOtelTimestamp(timestamp);
  return OtelEvent(std::move(event));
}

std::optional<OtelSpanId> OtelSpanData::parentSpanId() const {
  if (!spanData_.parentSpanId) return std::nullopt;
  return OtelSpanId(*spanData_.parentSpanId);
}

OtelResource OtelSpanData::resource() const {
  return OtelResource(spanData_.resource ? *spanData_.resource : platform::otel::Resource());
}

OtelInstrumentationScopeInfo OtelSpanData::instrumentationScope() const {
  return OtelInstrumentationScopeInfo(spanData_.scope ? *spanData_.scope : platform::otel::InstrumentationScope());
}

std::vector<OtelSpanData::OtelEvent> OtelSpanData::events() const {
  std::vector<OtelEvent> out;
  for (const auto& event : spanData_.events) out.emplace_back(event);
  return out;
}

std::vector<OtelSpanData::OtelLink> OtelSpanData::links() const {
  std::vector<OtelLink> out;
  for (const auto& link : spanData_.links) out.emplace_back(link);
  return out;
}

OtelSpanData& OtelSpanData::settingName(const std::string& name) {
  spanData_.name = name;
  return *this;
}
OtelSpanData& OtelSpanData::settingTraceId(const OtelTraceId& id) {
  spanData_.context.traceId = id.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingSpanId(const OtelSpanId& id) {
  spanData_.context.spanId = id.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingTraceFlags(const OtelTraceFlags& flags) {
  spanData_.context.traceFlags = flags.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingTraceState(const OtelTraceState& state) {
  spanData_.context.traceState = state.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingAttributes(const OtelAttributes& attributes) {
  spanData_.attributes = toPlatformAttributes(attributes);
  return *this;
}
OtelSpanData& OtelSpanData::settingStartTime(OtelDate time) {
  spanData_.startTime = toOtelTimestamp(time);
  return *this;
}
OtelSpanData& OtelSpanData::settingEndTime(OtelDate time) {
  spanData_.endTime = toOtelTimestamp(time);
  return *this;
}
OtelSpanData& OtelSpanData::settingKind(const OtelSpanKind& kind) {
  spanData_.kind = kind.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingLinks(const std::vector<OtelLink>& links) {
  spanData_.links.clear();
  for (const auto& link : links) spanData_.links.push_back(link.value());
  return *this;
}
OtelSpanData& OtelSpanData::settingParentSpanId(const OtelSpanId& id) {
  spanData_.parentSpanId = id.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingResource(const OtelResource& resource) {
  spanData_.resource = std::make_shared<const platform::otel::Resource>(resource.value());
  return *this;
}
OtelSpanData& OtelSpanData::settingStatus(const OtelStatus& status) {
  spanData_.status = status.value();
  return *this;
}
OtelSpanData& OtelSpanData::settingEvents(const std::vector<OtelEvent>& events) {
  spanData_.events.clear();
  for (const auto& event : events) spanData_.events.push_back(event.value());
  return *this;
}
OtelSpanData& OtelSpanData::settingHasRemoteParent(bool value) {
  spanData_.hasRemoteParent = value;
  return *this;
}
OtelSpanData& OtelSpanData::settingHasEnded(bool value) {
  spanData_.hasEnded = value;
  return *this;
}
OtelSpanData& OtelSpanData::settingTotalRecordedEvents(std::int64_t count) {
  spanData_.totalRecordedEvents = counter(count);
  return *this;
}
OtelSpanData& OtelSpanData::settingTotalRecordedLinks(std::int64_t count) {
  spanData_.totalRecordedLinks = counter(count);
  return *this;
}
OtelSpanData& OtelSpanData::settingTotalAttributeCount(std::int64_t count) {
  spanData_.totalAttributeCount = counter(count);
  return *this;
}

}  // namespace ztk::detail
