#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OtelBridge/OtelResource.h"
#include "OtelBridge/OtelSpan.h"
#include "OtelBridge/OtelSpanContext.h"
#include "Platform/Otel/SpanData.h"

namespace ztk::detail {

// A snapshot of one span as processors and exporters see it. Held by value: the setting
// operations change this copy only and return it, for chaining.
class OtelSpanData {
 public:
  // A link to another span; only carried.
  class OtelLink {
   public:
    explicit OtelLink(platform::otel::SpanLink link) : link_(std::move(link)) {}
    const platform::otel::SpanLink& value() const { return link_; }

   private:
    platform::otel::SpanLink link_;
  };

  // A timed event of a span.
  class OtelEvent {
   public:
    explicit OtelEvent(platform::otel::SpanEvent event) : event_(std::move(event)) {}
    // An event of that name, time and attributes (none: without attributes).
    static OtelEvent event(const std::string& name, OtelDate timestamp,
                           const std::optional<OtelAttributes>& attributes);
    // The name and attributes of `other` at another time.
    static OtelEvent event(const OtelEvent& other, OtelDate timestamp);
    OtelDate timestamp() const { return fromOtelTimestamp(event_.time); }
    const std::string& name() const { return event_.name; }
    OtelAttributes attributes() const { return fromPlatformAttributes(event_.attributes); }
    const platform::otel::SpanEvent& value() const { return event_; }

   private:
    platform::otel::SpanEvent event_;
  };

  explicit OtelSpanData(platform::otel::SpanData data) : spanData_(std::move(data)) {}

  OtelTraceId traceId() const { return OtelTraceId(spanData_.context.traceId); }
  OtelSpanId spanId() const { return OtelSpanId(spanData_.context.spanId); }
  OtelTraceFlags traceFlags() const { return OtelTraceFlags(spanData_.context.traceFlags); }
  OtelTraceState traceState() const { return OtelTraceState(spanData_.context.traceState); }
  std::optional<OtelSpanId> parentSpanId() const;
  OtelResource resource() const;
  OtelInstrumentationScopeInfo instrumentationScope() const;
  const std::string& name() const { return spanData_.name; }
  OtelSpanKind kind() const { return OtelSpanKind(spanData_.kind); }
  OtelDate startTime() const { return fromOtelTimestamp(spanData_.startTime); }
  OtelAttributes attributes() const { return fromPlatformAttributes(spanData_.attributes); }
  std::vector<OtelEvent> events() const;
  std::vector<OtelLink> links() const;
  OtelStatus status() const { return OtelStatus(spanData_.status); }
  OtelDate endTime() const { return fromOtelTimestamp(spanData_.endTime); }
  bool hasRemoteParent() const { return spanData_.hasRemoteParent; }
  bool hasEnded() const { return spanData_.hasEnded; }
  std::int64_t totalRecordedEvents() const { return static_cast<std::int64_t>(spanData_.totalRecordedEvents); }
  std::int64_t totalRecordedLinks() const { return static_cast<std::int64_t>(spanData_.totalRecordedLinks); }
  std::int64_t totalAttributeCount() const { return static_cast<std::int64_t>(spanData_.totalAttributeCount); }

  OtelSpanData& settingName(const std::string& name);
  OtelSpanData& settingTraceId(const OtelTraceId& id);
  OtelSpanData& settingSpanId(const OtelSpanId& id);
  OtelSpanData& settingTraceFlags(const OtelTraceFlags& flags);
  OtelSpanData& settingTraceState(const OtelTraceState& state);
  OtelSpanData& settingAttributes(const OtelAttributes& attributes);
  OtelSpanData& settingStartTime(OtelDate time);
  OtelSpanData& settingEndTime(OtelDate time);
  OtelSpanData& settingKind(const OtelSpanKind& kind);
  OtelSpanData& settingLinks(const std::vector<OtelLink>& links);
  OtelSpanData& settingParentSpanId(const OtelSpanId& id);
  OtelSpanData& settingResource(const OtelResource& resource);
  OtelSpanData& settingStatus(const OtelStatus& status);
  OtelSpanData& settingEvents(const std::vector<OtelEvent>& events);
  OtelSpanData& settingHasRemoteParent(bool value);
  OtelSpanData& settingHasEnded(bool value);
  OtelSpanData& settingTotalRecordedEvents(std::int64_t count);
  OtelSpanData& settingTotalRecordedLinks(std::int64_t count);
  OtelSpanData& settingTotalAttributeCount(std::int64_t count);

  const platform::otel::SpanData& value() const { return spanData_; }

 private:
  platform::otel::SpanData spanData_;
};

}  // namespace ztk::detail
