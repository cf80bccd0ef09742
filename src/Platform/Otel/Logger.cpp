#include "Platform/Otel/Logger.h"

#include <algorithm>
#include <limits>

#include "Platform/Otel/Limits.h"

namespace ztk::platform::otel {

LogRecordBuilder::LogRecordBuilder(std::shared_ptr<const LoggerState> state,
                                   std::shared_ptr<const InstrumentationScope> scope)
    : state_(std::move(state)) {
  record_.resource = state_->resource;
  record_.scope = std::move(scope);
}

LogRecordBuilder& LogRecordBuilder::setTimestamp(Timestamp time) {
  timestamp_ = time;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setObservedTimestamp(Timestamp time) {
  record_.observedTimestamp = time;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setSpanContext(const SpanContext& context) {
  record_.spanContext = context;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setSeverity(Severity severity) {
  record_.severity = severity;
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setBody(AttributeValue body) {
  record_.body = std::move(body);
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setAttribute(const std::string& key, AttributeValue value) {
  record_.attributes.insert_or_assign(key, std::move(value));
  return *this;
}

LogRecordBuilder& LogRecordBuilder::setAttributes(const Attributes& attributes) {
  for (const auto& [key, value] : attributes) record_.attributes.insert_or_assign(key, value);
  return *this;
}

void LogRecordBuilder::emit() {
  record_.timestamp = timestamp_ ? *timestamp_ : state_->clock->now();
  // Negative limits keep nothing.
  auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, state_->limits.attributeCount));
  auto length = state_->limits.attributeValueLength == std::numeric_limits<std::int64_t>::max()
                    ? std::numeric_limits<std::size_t>::max()
                    : static_cast<std::size_t>(std::max<std::int64_t>(0, state_->limits.attributeValueLength));
  record_.droppedAttributes = limits::keepFirst(record_.attributes, count, length);
  auto record = std::make_shared<const LogRecord>(std::move(record_));
  record_ = LogRecord{record->resource, record->scope, {}, {}, {}, {}, {}, {}, {}, 0};
  for (const auto& processor : state_->processors) processor->onEmit(record);
}

EventBuilder::EventBuilder(std::shared_ptr<const LoggerState> state, std::shared_ptr<const InstrumentationScope> scope,
                           std::string name, const std::optional<std::string>& domain)
    : LogRecordBuilder(std::move(state), std::move(scope)) {
  record_.attributes.insert_or_assign("event.name", AttributeValue(name));
  if (domain) record_.attributes.insert_or_assign("event.domain", AttributeValue(*domain));
  record_.eventName = std::move(name);
}

EventBuilder& EventBuilder::setData(Attributes data) {
  record_.attributes.insert_or_assign("event.data", AttributeValue::keyValueList(std::move(data)));
  return *this;
}

LoggerBuilder& LoggerBuilder::setEventDomain(std::string domain) {
  eventDomain_ = std::move(domain);
  return *this;
}

LoggerBuilder& LoggerBuilder::setSchemaUrl(std::string url) {
  schemaUrl_ = std::move(url);
  return *this;
}

LoggerBuilder& LoggerBuilder::setInstrumentationVersion(std::string version) {
  version_ = std::move(version);
  return *this;
}

LoggerBuilder& LoggerBuilder::setAttributes(Attributes attributes) {
  attributes_ = std::move(attributes);
  return *this;
}

std::shared_ptr<Logger> LoggerBuilder::build() const {
  auto scope = std::make_shared<const InstrumentationScope>(InstrumentationScope{name_, version_, schemaUrl_, attributes_});
  return std::make_shared<Logger>(state_, std::move(scope), eventDomain_);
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
