#include "Platform/Otel/Span.h"

#include "Platform/Otel/Limits.h"
#include "Platform/Otel/Tracer.h"

namespace ztk::platform::otel {

Span::Span(std::shared_ptr<const TracerState> state, SpanData data, bool recording)
    : state_(std::move(state)),
      context_(data.context),
      kind_(data.kind),
      scope_(data.scope),
      recording_(recording),
      data_(std::move(data)) {}

bool Span::isRecording() const {
  std::lock_guard lock(mutex_);
  return recording_ && !ended_;
}

bool Span::hasEnded() const {
  std::lock_guard lock(mutex_);
  return data_.hasEnded || ended_ != nullptr;
}

std::string Span::name() const {
  std::lock_guard lock(mutex_);
  return ended_ ? ended_->name : data_.name;
}

void Span::setName(std::string name) {
  std::lock_guard lock(mutex_);
  if (recording_ && !ended_) data_.name = std::move(name);
}

Status Span::status() const {
  std::lock_guard lock(mutex_);
  return ended_ ? ended_->status : data_.status;
}

void Span::setStatus(Status status) {
  std::lock_guard lock(mutex_);
  if (!recording_ || ended_) return;
  if (status.code != Status::Code::Error) status.description.clear();
  data_.status = std::move(status);
}

void Span::putAttribute(const std::string& key, AttributeValue value) {
  if (!data_.attributes.contains(key)) ++data_.totalAttributeCount;
  limits::put(data_.attributes, key, std::move(value), state_->limits.attributeCount,
              state_->limits.attributeValueLength);
}

void Span::setAttribute(const std::string& key, AttributeValue value) {
  std::lock_guard lock(mutex_);
  if (recording_ && !ended_) putAttribute(key, std::move(value));
}

void Span::setAttributes(const Attributes& attributes) {
  std::lock_guard lock(mutex_);
  if (!recording_ || ended_) return;
  for (const auto& [key, value] : attributes) putAttribute(key, value);
}

void Span::removeAttribute(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!recording_ || ended_) return;
  if (data_.attributes.erase(key) > 0) --data_.totalAttributeCount;
}

Attributes Span::attributes() const {
  std::lock_guard lock(mutex_);
  return ended_ ? ended_->attributes : data_.attributes;
}

void Span::addEvent(std::string name, Attributes attributes, std::optional<Timestamp> time) {
  Timestamp when = time ? *time : state_->clock->now();
  std::lock_guard lock(mutex_);
  if (!recording_ || ended_) return;
  ++data_.totalRecordedEvents;
  if (data_.events.size() >= state_->limits.eventCount) return;
  SpanEvent event{std::move(name), when, std::move(attributes), 0};
  event.droppedAttributes =
      limits::keepFirst(event.attributes, state_->limits.attributesPerEvent, state_->limits.attributeValueLength);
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
  Timestamp when = time ? *time : state_->clock->now();
  {
    std::lock_guard lock(mutex_);
    if (data_.hasEnded || ended_) return;
    data_.endTime = when;
    data_.hasEnded = true;
    if (!recording_) return;
    ended_ = std::make_shared<const SpanData>(std::move(data_));
  }
  auto self = shared_from_this();
  for (const auto& processor : state_->processors) {
    if (processor->isEndRequired()) processor->onEnd(self);
  }
}

std::chrono::nanoseconds Span::latency() const {
  std::lock_guard lock(mutex_);
  const SpanData& data = ended_ ? *ended_ : data_;
  Timestamp until = data.hasEnded ? data.endTime : state_->clock->now();
  return until - data.startTime;
}

std::shared_ptr<const SpanData> Span::toSpanData() const {
  std::lock_guard lock(mutex_);
  if (ended_) return ended_;
  return std::make_shared<const SpanData>(data_);
}

}  // namespace ztk::platform::otel
