#include "Platform/Otel/Logger.h"

#include <algorithm>
#include <limits>

#include "Platform/Otel/Limits.h"
#include "Platform/Otel/Registry.h"
#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

LogRecordBuilder::LogRecordBuilder(std::shared_ptr<const LoggerState> state,
                                   std::shared_ptr<const InstrumentationScope> scope, bool includeTraceContext)
    : state_(std::move(state)), scope_(std::move(scope)), includeTraceContext_(includeTraceContext) {}

LogRecord& LogRecordBuilder::record() {
  if (!record_) {
    record_ = std::make_shared<LogRecord>();
    record_->resource = state_->resource;
    record_->scope = scope_;
  }
  return *record_;
}

LogRecordBuilder& LogRecordBuilder::setTimestamp(Timestamp time) {
  timestamp_ = time;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setObservedTimestamp(Timestamp time) {
  record().observedTimestamp = time;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setSpanContext(const SpanContext& context) {
  record().spanContext = context;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setSeverity(Severity severity) {
  record().severity = severity;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setBody(AttributeValue body) {
  record().body = std::move(body);
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setAttribute(const std::string& key, AttributeValue value) {
  auto& attributes = record().attributes;
  if (utf8::isValid(key))
    attributes.insert_or_assign(key, std::move(value));
  else
    attributes.insert_or_assign(utf8::repaired(key), std::move(value));
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setAttributes(const Attributes& attributes) {
  for (const auto& [key, value] : attributes) setAttribute(key, value);
  return *this;
}

void LogRecordBuilder::emit() {
  LogRecord& out = record();
  Timestamp now = state_->clock->now();
  out.timestamp = timestamp_ ? *timestamp_ : now;
  if (!out.observedTimestamp) out.observedTimestamp = now;
  if (includeTraceContext_ && !out.spanContext) {
    auto active = Registry::shared().activeSpan();
    if (active && active->context().isValid()) out.spanContext = active->context();
  }
  // Negative limits keep nothing.
  auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, state_->limits.attributeCount));
  auto length = state_->limits.attributeValueLength == std::numeric_limits<std::int64_t>::max()
                    ? std::numeric_limits<std::size_t>::max()
                    : static_cast<std::size_t>(std::max<std::int64_t>(0, state_->limits.attributeValueLength));
  out.droppedAttributes = limits::keepFirst(out.attributes, count, length);
  std::shared_ptr<const LogRecord> emitted = std::move(record_);
  timestamp_.reset();
  // The last processor gets the only other reference, so that it may own the record alone.
  const auto& processors = state_->processors;
  for (std::size_t i = 0; i < processors.size(); ++i) {
    if (i + 1 < processors.size())
      processors[i]->onEmit(emitted);
    else
      processors[i]->onEmit(std::move(emitted));
  }
}

EventBuilder::EventBuilder(std::shared_ptr<const LoggerState> state, std::shared_ptr<const InstrumentationScope> scope,
                           std::string name, const std::optional<std::string>& domain, bool includeTraceContext)
    : LogRecordBuilder(std::move(state), std::move(scope), includeTraceContext) {
  LogRecord& out = record();
  name = utf8::repaired(std::move(name));
  out.attributes.insert_or_assign("event.name", AttributeValue(name));
  if (domain) out.attributes.insert_or_assign("event.domain", AttributeValue(*domain));
  out.eventName = std::move(name);
}

EventBuilder& EventBuilder::setData(Attributes data) {
  record().attributes.insert_or_assign(DataKey, AttributeValue::keyValueList(std::move(data)));
  return *this;
}

LoggerBuilder& LoggerBuilder::setEventDomain(std::string domain) {
  eventDomain_ = utf8::repaired(std::move(domain));
  return *this;
}

LoggerBuilder& LoggerBuilder::setSchemaUrl(std::string url) {
  schemaUrl_ = utf8::repaired(std::move(url));
  return *this;
}

LoggerBuilder& LoggerBuilder::setInstrumentationVersion(std::string version) {
  version_ = utf8::repaired(std::move(version));
  return *this;
}

LoggerBuilder& LoggerBuilder::setIncludeTraceContext(bool include) {
  includeTraceContext_ = include;
  return *this;
}

LoggerBuilder& LoggerBuilder::setAttributes(Attributes attributes) {
  utf8::repairKeys(attributes);
  attributes_ = std::move(attributes);
  return *this;
}

std::shared_ptr<Logger> LoggerBuilder::build() const {
  auto scope = std::make_shared<const InstrumentationScope>(
      InstrumentationScope{utf8::repaired(name_), version_, schemaUrl_, attributes_});
  return std::make_shared<Logger>(state_, std::move(scope), eventDomain_, includeTraceContext_);
}

LoggerProviderBuilder& LoggerProviderBuilder::withResource(Resource resource) {
  resource_ = std::move(resource);
  return *this;
}

LoggerProviderBuilder& LoggerProviderBuilder::withClock(std::shared_ptr<const Clock> clock) {
  clock_ = std::move(clock);
  return *this;
}

LoggerProviderBuilder& LoggerProviderBuilder::withLogLimits(LogLimits limits) {
  limits_ = limits;
  return *this;
}

LoggerProviderBuilder& LoggerProviderBuilder::withProcessors(
    const std::vector<std::shared_ptr<LogRecordProcessor>>& processors) {
  for (const auto& processor : processors) {
    if (processor) processors_.push_back(processor);
  }
  return *this;
}

std::shared_ptr<LoggerProvider> LoggerProviderBuilder::build() const {
  auto state = std::make_shared<LoggerState>();
  state->resource = std::make_shared<const Resource>(resource_ ? *resource_ : Resource::sdkDefault());
  state->processors = processors_;
  state->clock = clock_ ? clock_ : Clock::system();
  state->limits = limits_;
  return std::make_shared<LoggerProvider>(std::move(state));
}

}  // namespace ztk::platform::otel
