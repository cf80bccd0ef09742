#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/AttributeValue.h"
#include "Platform/Otel/Clock.h"
#include "Platform/Otel/Resource.h"
#include "Platform/Otel/SpanContext.h"

namespace ztk::platform::otel {

enum class SpanKind { Internal = 1, Server = 2, Client = 3, Producer = 4, Consumer = 5 };

// A span's outcome. The code values are those of OTLP.
struct Status {
  enum class Code { Unset = 0, Ok = 1, Error = 2 };
  Code code = Code::Unset;
  std::string description;  // only for errors

  static Status unset() { return {}; }
  static Status ok() { return {Code::Ok, {}}; }
  static Status error(std::string description = {}) { return {Code::Error, std::move(description)}; }
  bool operator==(const Status&) const = default;
};

// How much a span keeps; what goes beyond is counted as dropped.
struct SpanLimits {
  std::size_t attributeCount = 128;
  std::size_t eventCount = 128;
  std::size_t linkCount = 128;
  std::size_t attributesPerEvent = 128;
  std::size_t attributesPerLink = 128;
  // Longer text values (also inside text arrays) are cut to this many bytes.
  std::size_t attributeValueLength = std::numeric_limits<std::size_t>::max();
};

struct SpanEvent {
  std::string name;
  Timestamp time;
  Attributes attributes;
  std::uint32_t droppedAttributes = 0;
  bool operator==(const SpanEvent&) const = default;
};

struct SpanLink {
  SpanContext context;
  Attributes attributes;
  std::uint32_t droppedAttributes = 0;
  bool operator==(const SpanLink&) const = default;
};

// The snapshot of a span that processors and exporters see. Resource and scope are shared by
// all spans of one provider and tracer.
struct SpanData {
  SpanContext context;
  std::optional<SpanId> parentSpanId;
  bool hasRemoteParent = false;
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const InstrumentationScope> scope;
  std::string name;
  SpanKind kind = SpanKind::Internal;
  Timestamp startTime;
  Timestamp endTime;
  Attributes attributes;
  std::vector<SpanEvent> events;
  std::vector<SpanLink> links;
  Status status;
  bool hasEnded = false;
  // Everything given to the span, what its limits dropped included.
  std::uint64_t totalAttributeCount = 0;
  std::uint64_t totalRecordedEvents = 0;
  std::uint64_t totalRecordedLinks = 0;
};

using SpanBatch = std::vector<std::shared_ptr<const SpanData>>;

}  // namespace ztk::platform::otel
