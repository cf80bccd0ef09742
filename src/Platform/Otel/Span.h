#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/Context.h"
#include "Platform/Otel/SpanData.h"

namespace ztk::platform::otel {

struct TracerState;
class SpanProcessor;
using SpanProcessors = std::vector<std::shared_ptr<SpanProcessor>>;

// What a span records of an error or exception: the "exception" event's type, message and
// stack frames.
struct ExceptionInfo {
  std::string type;
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> stackTrace;
};

// A started span. It records from its start until end(); afterwards every change is ignored
// and the span is read-only. Made only by SpanBuilder::startSpan(); safe for calls from
// several threads. Texts (name, keys, status description) are kept as well-formed UTF-8.
class Span : public std::enable_shared_from_this<Span> {
 public:
  // An empty span of the provider's state that SpanBuilder fills before anyone else sees it.
  Span(const TracerState& state, bool recording);

  // The identity, kind and scope never change after the start.
  const SpanContext& context() const { return data_.context; }
  SpanKind kind() const { return data_.kind; }
  const InstrumentationScope& scope() const { return *data_.scope; }
  bool isRecording() const;
  bool hasEnded() const;

  std::string name() const;
  void setName(std::string name);
  Status status() const;
  void setStatus(Status status);

  // A new key beyond the attribute limit is counted as dropped; texts beyond the value
  // length are cut.
  void setAttribute(const std::string& key, AttributeValue value);
  void setAttributes(const Attributes& attributes);
  void removeAttribute(const std::string& key);
  Attributes attributes() const;

  // Adds an event at `time`, or now.
  void addEvent(std::string name, Attributes attributes = {}, std::optional<Timestamp> time = std::nullopt);
  // Adds the "exception" event: the extra attributes, then "exception.type",
  // "exception.message" and "exception.stacktrace" (frames joined by line feeds), each left out
  // when empty.
  void recordException(const ExceptionInfo& exception, Attributes attributes = {},
                       std::optional<Timestamp> time = std::nullopt);

  // Ends the span once, at `time` or now, and hands it to the processors; later calls do
  // nothing. A span started active stops being the active span where it was made one.
  void end(std::optional<Timestamp> time = std::nullopt);

  // From the start to the end, or to now while the span runs.
  std::chrono::nanoseconds latency() const;
  // A snapshot; after the end, the span's own frozen data, which the processors also see (it
  // keeps the span alive).
  std::shared_ptr<const SpanData> toSpanData() const;

 private:
  void putAttribute(const std::string& key, AttributeValue value);
  bool ended() const { return ended_.load(std::memory_order_acquire); }

  friend class SpanBuilder;

  const std::shared_ptr<const Clock> clock_;
  const SpanLimits limits_;
  // Told of the end, and let go then: an ended span, which its data keeps alive, holds no
  // processor, so that a processor never holds itself through the spans it keeps.
  std::shared_ptr<const SpanProcessors> processors_;
  const bool recording_;
  // Where the builder made the span active; let go at the end.
  std::shared_ptr<ContextManager> activeIn_;
  mutable std::mutex mutex_;
  // Filled by the builder; then changed only under the mutex until the end (what the start
  // fixed never), and never afterwards.
  SpanData data_;
  std::atomic<bool> ended_{false};
};

}  // namespace ztk::platform::otel
