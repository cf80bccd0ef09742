#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/SpanData.h"

namespace ztk::platform::otel {

struct TracerState;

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
  Span(std::shared_ptr<const TracerState> state, SpanData data, bool recording);

  SpanContext context() const { return context_; }
  SpanKind kind() const { return kind_; }
  const InstrumentationScope& scope() const { return *scope_; }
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
  // nothing.
  void end(std::optional<Timestamp> time = std::nullopt);

  // From the start to the end, or to now while the span runs.
  std::chrono::nanoseconds latency() const;
  // A snapshot; after the end, the span's own frozen data, which the processors also see (it
  // keeps the span alive).
  std::shared_ptr<const SpanData> toSpanData() const;

 private:
  void putAttribute(const std::string& key, AttributeValue value);
  bool ended() const { return ended_.load(std::memory_order_acquire); }

  const std::shared_ptr<const TracerState> state_;
  const SpanContext context_;
  const SpanKind kind_;
  const std::shared_ptr<const InstrumentationScope> scope_;
  const bool recording_;
  mutable std::mutex mutex_;
  // Changed only under the mutex until the end; never changed afterwards.
  SpanData data_;
  std::atomic<bool> ended_{false};
};

}  // namespace ztk::platform::otel
