#include "OtelBridge/OtelLogger.h"

#include "OtelBridge/OtelLogRecordProcessor.h"

namespace ztk::detail {

OtelLogRecordBuilder& OtelLogRecordBuilder::setTimestamp(OtelDate timestamp) {
  logRecordBuilder_.setTimestamp(toOtelTimestamp(timestamp));
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setObservedTimestamp(OtelDate timestamp) {
  logRecordBuilder_.setObservedTimestamp(toOtelTimestamp(timestamp));
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setSpanContext(const OtelSpanContext& context) {
  logRecordBuilder_.setSpanContext(context.value());
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setSeverity(const OtelSeverity& severity) {
  logRecordBuilder_.setSeverity(severity.value());
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setBody(const OtelAttributeValue& body) {
  logRecordBuilder_.setBody(body.value());
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setAttributes(const OtelAttributes& attributes) {
  for (const auto& [key, value] : attributes) logRecordBuilder_.setAttribute(key, value.value());
  return *this;
}
OtelLogRecordBuilder& OtelLogRecordBuilder::setGenericAttributes(const OtelGenericAttributes& attributes) {
  for (const auto& [key, value] : attributes) {
    if (auto attribute = value.toLogAttribute()) logRecordBuilder_.setAttribute(key, std::move(*attribute));
  }
  return *this;
}

OtelEventBuilder& OtelEventBuilder::setData(const OtelAttributes& data) {
  logRecordBuilder_.setAttribute(platform::otel::EventBuilder::DataKey,
                                 platform::otel::AttributeValue::keyValueList(toPlatformAttributes(data)));
  return *this;
}

OtelEventBuilder OtelLogger::eventBuilderWithName(const std::string& name) const {
  return OtelEventBuilder(logger_->eventBuilder(name));
}

OtelLogRecordBuilder OtelLogger::logRecordBuilder() const { return OtelLogRecordBuilder(logger_->logRecordBuilder()); }

OtelLoggerBuilder& OtelLoggerBuilder::setEventDomain(const std::string& domain) {
  loggerBuilder_.setEventDomain(domain);
  return *this;
}
OtelLoggerBuilder& OtelLoggerBuilder::setSchemaUrl(const std::string& url) {
  loggerBuilder_.setSchemaUrl(url);
  return *this;
}
OtelLoggerBuilder& OtelLoggerBuilder::setInstrumentationVersion(const std::string& version) {
  loggerBuilder_.setInstrumentationVersion(version);
  return *this;
}
OtelLoggerBuilder& OtelLoggerBuilder::setIncludeTraceContext(bool include) {
  loggerBuilder_.setIncludeTraceContext(include);
  return *this;
}
OtelLoggerBuilder& OtelLoggerBuilder::setAttributes(const OtelAttributes& attributes) {
  loggerBuilder_.setAttributes(toPlatformAttributes(attributes));
  return *this;
}

OtelLoggerProviderBuilder& OtelLoggerProviderBuilder::withClock(const OtelClock& clock) {
  loggerProviderBuilder_.withClock(clock.value());
  return *this;
}
OtelLoggerProviderBuilder& OtelLoggerProviderBuilder::withResource(const OtelResource& resource) {
  loggerProviderBuilder_.withResource(resource.value());
  return *this;
}
OtelLoggerProviderBuilder& OtelLoggerProviderBuilder::withLogLimits(const OtelLogLimits& limits) {
  loggerProviderBuilder_.withLogLimits(limits.value());
  return *this;
}
OtelLoggerProviderBuilder& OtelLoggerProviderBuilder::withProcessors(
    const std::vector<std::shared_ptr<OtelLogRecordProcessor>>& processors) {
  std::vector<std::shared_ptr<platform::otel::LogRecordProcessor>> held;
  for (const auto& processor : processors) {
    if (processor) held.push_back(processor->logRecordProcessor());
  }
  loggerProviderBuilder_.withProcessors(held);
  return *this;
}
std::shared_ptr<OtelLoggerProvider> OtelLoggerProviderBuilder::build() const {
  return std::make_shared<OtelLoggerProvider>(loggerProviderBuilder_.build());
}

}  // namespace ztk::detail
