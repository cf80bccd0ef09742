#include "Platform/Otel/Span.h"

#include "Platform/Otel/Limits.h"
#include "Platform/Otel/Tracer.h"
#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

Span::Span(const TracerState& state, bool recording)
    : clock_(state.clock),
      limits_(state.limits),
      processors_(recording ? state.processors : nullptr),
      recording_(recording) {}

bool Span::isRecording() const { return recording_ && !ended(); }

bool Span::hasEnded() const { return ended(); }

std::string Span::name() const {
  if (ended()) return data_.name;
  std::lock_guard lock(mutex_);
  return data_.name;
}

void Span::setName(std::string name) {
  if (!isRecording()) return;
  name = utf8::repaired(std::move(name));
  std::lock_guard lock(mutex_);
  if (!ended()) data_.name = std::move(name);
}

Status Span::status() const {
  if (ended()) return data_.status;
  std::lock_guard lock(mutex_);
  return data_.status;
}

void Span::setStatus(Status status) {
  if (!isRecording()) return;
  if (status.code != Status::Code::Error)
    status.description.clear();
  else
    status.description = utf8::repaired(std::move(status.description));
  std::lock_guard lock(mutex_);
  if (!ended()) data_.status = std::move(status);
}

void Span::putAttribute(const std::string& key, AttributeValue value) {
  std::string repairedKey;
  const std::string& validKey = utf8::isValid(key) ? key : (repairedKey = utf8::repaired(key));
  if (!data_.attributes.contains(validKey)) ++data_.totalAttributeCount;
  limits::put(data_.attributes, validKey, std::move(value), limits_.attributeCount, limits_.attributeValueLength);
}

void Span::setAttribute(const std::string& key, AttributeValue value) {
  if (!isRecording()) return;
  std::lock_guard lock(mutex_);
  if (!ended()) putAttribute(key, std::move(value));
}

void Span::setAttributes(const Attributes& attributes) {
  if (!isRecording()) return;
  std::lock_guard lock(mutex_);
  if (ended()) return;
  for (const auto& [key, value] : attributes) putAttribute(key, value);
}

void Span::removeAttribute(const std::string& key) {
  if (!isRecording()) return;
  std::lock_guard lock(mutex_);
  if (ended()) return;
  if (data_.attributes.erase(key) > 0) --data_.totalAttributeCount;
}

Attributes Span::attributes() const {
  if (ended()) return data_.attributes;
  std::lock_guard lock(mutex_);
  return data_.attributes;
}

void Span::addEvent(std::string name, Attributes attributes, std::optional<Timestamp> time) {
  if (!isRecording()) return;
  Timestamp when = time ? *time : clock_->now();
  // The event is made outside the lock; only its insertion is guarded.
  SpanEvent event{utf8::repaired(std::move(name)), when, std::move(attributes), 0};
  utf8::repairKeys(event.attributes);
  event.droppedAttributes =
      limits::keepFirst(event.attributes, limits_.attributesPerEvent, limits_.attributeValueLength);
  std::lock_guard lock(mutex_);
  if (ended()) return;
  ++data_.totalRecordedEvents;
  if (data_.events.size() >= limits_.eventCount) return;
  data_.events.push_back(std::move(event));
}

void Span::recordException(const ExceptionInfo& exception, Attributes attributes, std::optional<Timestamp> time) {
  if (!exception.type.empty()) attributes.insert_or_assign("exception.type", AttributeValue(exception.type));
  if (exception.message && !exception.message->empty()) {
    attributes.insert_or_assign("exception.message", AttributeValue(*exception.message));
  }
  if (exception.stackTrace && !exception.stackTrace->empty()) {
    std::string joined;
    for (const auto& frame : *exception.stackTrace) {
      if (!joined.empty()) joined.push_back('\n');
      joined += frame;
    }
    attributes.insert_or_assign("exception.stacktrace", AttributeValue(std::move(joined)));
  }
  addEvent("exception", std::move(attributes), time);
}

void Span::end(std::optional<Timestamp> time) {
  if (ended()) return;
  Timestamp when = time ? *time : clock_->now();
  std::shared_ptr<const SpanProcessors> processors;
  std::shared_ptr<ContextManager> activeIn;
  {
    std::lock_guard lock(mutex_);
    if (ended()) return;
    data_.endTime = when;
    data_.hasEnded = true;
    processors = std::move(processors_);
    activeIn = std::move(activeIn_);
    ended_.store(true, std::memory_order_release);
  }
  std::shared_ptr<Span> self;
  if (activeIn) {
    self = shared_from_this();
    activeIn->removeValue(ContextKey::ActiveSpan, self);
  }
  if (!processors) return;
  for (const auto& processor : *processors) {
    if (!processor->isEndRequired()) continue;
    if (!self) self = shared_from_this();
    processor->onEnd(self);
  }
}

std::chrono::nanoseconds Span::latency() const {
  if (ended()) return data_.endTime - data_.startTime;
  Timestamp now = clock_->now();
  std::lock_guard lock(mutex_);
  return (data_.hasEnded ? data_.endTime : now) - data_.startTime;
}

std::shared_ptr<const SpanData> Span::toSpanData() const {
  // After the end the data never changes: hand it out in place, sharing the span's lifetime.
  if (ended()) return std::shared_ptr<const SpanData>(shared_from_this(), &data_);
  std::lock_guard lock(mutex_);
  return std::make_shared<const SpanData>(data_);
}

}  // namespace ztk::platform::otel
