#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OtelBridge/OtelAttributeValue.h"
#include "OtelBridge/OtelClock.h"
#include "OtelBridge/OtelResource.h"
#include "OtelBridge/OtelSpan.h"
#include "OtelBridge/OtelSpanContext.h"
#include "Platform/Otel/Logger.h"

namespace ztk::detail {

class OtelLogRecordProcessor;

// One of the 24 severities of the log data model, stored as its index 0 to 23 (the severity
// number less one).
class OtelSeverity {
 public:
  explicit OtelSeverity(platform::otel::Severity severity) : severity_(severity) {}
  static OtelSeverity trace() { return of(1); }
  static OtelSeverity trace2() { return of(2); }
  static OtelSeverity trace3() { return of(3); }
  static OtelSeverity trace4() { return of(4); }
  static OtelSeverity debug() { return of(5); }
  static OtelSeverity debug2() { return of(6); }
  static OtelSeverity debug3() { return of(7); }
  static OtelSeverity debug4() { return of(8); }
  static OtelSeverity info() { return of(9); }
  static OtelSeverity info2() { return of(10); }
  static OtelSeverity info3() { return of(11); }
  static OtelSeverity info4() { return of(12); }
  static OtelSeverity warn() { return of(13); }
  static OtelSeverity warn2() { return of(14); }
  static OtelSeverity warn3() { return of(15); }
  static OtelSeverity warn4() { return of(16); }
  static OtelSeverity error() { return of(17); }
  static OtelSeverity error2() { return of(18); }
  static OtelSeverity error3() { return of(19); }
  static OtelSeverity error4() { return of(20); }
  static OtelSeverity fatal() { return of(21); }
  static OtelSeverity fatal2() { return of(22); }
  static OtelSeverity fatal3() { return of(23); }
  static OtelSeverity fatal4() { return of(24); }

  int index() const { return static_cast<int>(severity_) - 1; }
  std::string description() const { return std::string(platform::otel::severityText(severity_)); }
  platform::otel::Severity value() const { return severity_; }

 private:
  static OtelSeverity of(int number) { return OtelSeverity(static_cast<platform::otel::Severity>(number)); }
  platform::otel::Severity severity_;
};

// Fills one log record and emits it to the provider's processors. Setters change the held
// builder and return it; a later call replaces the earlier value, except the attribute
// setters, which add (a key already there takes the new value).
class OtelLogRecordBuilder {
 public:
  explicit OtelLogRecordBuilder(platform::otel::LogRecordBuilder builder) : logRecordBuilder_(std::move(builder)) {}
  virtual ~OtelLogRecordBuilder() = default;

  OtelLogRecordBuilder& setTimestamp(OtelDate timestamp);
  OtelLogRecordBuilder& setObservedTimestamp(OtelDate timestamp);
  OtelLogRecordBuilder& setSpanContext(const OtelSpanContext& context);
  OtelLogRecordBuilder& setSeverity(const OtelSeverity& severity);
  OtelLogRecordBuilder& setBody(const OtelAttributeValue& body);
  OtelLogRecordBuilder& setAttributes(const OtelAttributes& attributes);
  // Converts by the log rule (OtelGenericValue::toLogAttribute), skipping the rest.
  OtelLogRecordBuilder& setGenericAttributes(const OtelGenericAttributes& attributes);
  void emit() { logRecordBuilder_.emit(); }

 protected:
  platform::otel::LogRecordBuilder logRecordBuilder_;
};

// A log record for a named event of the logger's event domain.
class OtelEventBuilder : public OtelLogRecordBuilder {
 public:
  // The event builder adds nothing to the record builder but what it set when it was made.
  explicit OtelEventBuilder(platform::otel::EventBuilder builder) : OtelLogRecordBuilder(std::move(builder)) {}
  // The event's data, kept as the one attribute "event.data".
  OtelEventBuilder& setData(const OtelAttributes& data);
};

class OtelLogger {
 public:
  explicit OtelLogger(std::shared_ptr<platform::otel::Logger> logger) : logger_(std::move(logger)) {}
  // The record carries the name and "event.name", and "event.domain" when the logger has one.
  OtelEventBuilder eventBuilderWithName(const std::string& name) const;
  OtelLogRecordBuilder logRecordBuilder() const;

 private:
  std::shared_ptr<platform::otel::Logger> logger_;
};

// Names a logger's scope and event domain. Setters change this builder and return it.
class OtelLoggerBuilder {
 public:
  explicit OtelLoggerBuilder(platform::otel::LoggerBuilder builder) : loggerBuilder_(std::move(builder)) {}
  OtelLoggerBuilder& setEventDomain(const std::string& domain);
  OtelLoggerBuilder& setSchemaUrl(const std::string& url);
  OtelLoggerBuilder& setInstrumentationVersion(const std::string& version);
  OtelLoggerBuilder& setAttributes(const OtelAttributes& attributes);
  // Whether records without a span context of their own take that of the span active in the
  // SDK's context when they are emitted; yes unless set.
  OtelLoggerBuilder& setIncludeTraceContext(bool include);
  std::shared_ptr<OtelLogger> build() const { return std::make_shared<OtelLogger>(loggerBuilder_.build()); }

 private:
  platform::otel::LoggerBuilder loggerBuilder_;
};

class OtelLoggerProvider {
 public:
  explicit OtelLoggerProvider(std::shared_ptr<platform::otel::LoggerProvider> provider)
      : loggerProvider_(std::move(provider)) {}
  std::shared_ptr<OtelLogger> getWithInstrumentationScopeName(const std::string& name) const {
    return std::make_shared<OtelLogger>(loggerProvider_->get(name));
  }
  OtelLoggerBuilder loggerBuilderWithInstrumentationScopeName(const std::string& name) const {
    return OtelLoggerBuilder(loggerProvider_->loggerBuilder(name));
  }

 private:
  std::shared_ptr<platform::otel::LoggerProvider> loggerProvider_;
};

// The most attributes a record keeps and the longest text value it keeps.
class OtelLogLimits {
 public:
  static constexpr std::int64_t defaultMaxAttributeCount = 128;
  static constexpr std::int64_t defaultMaxAttributeLength = INT64_MAX;
  OtelLogLimits(std::int64_t maxAttributeCount, std::int64_t maxAttributeLength)
      : logLimits_{maxAttributeCount, maxAttributeLength} {}
  std::int64_t maxAttributeCount() const { return logLimits_.attributeCount; }
  std::int64_t maxAttributeLength() const { return logLimits_.attributeValueLength; }
  const platform::otel::LogLimits& value() const { return logLimits_; }

 private:
  platform::otel::LogLimits logLimits_;
};

// Assembles a logger provider. Setters change this builder and return it.
class OtelLoggerProviderBuilder {
 public:
  OtelLoggerProviderBuilder() = default;
  static OtelLoggerProviderBuilder builder() { return {}; }
  OtelLoggerProviderBuilder& withClock(const OtelClock& clock);
  OtelLoggerProviderBuilder& withResource(const OtelResource& resource);
  OtelLoggerProviderBuilder& withLogLimits(const OtelLogLimits& limits);
  // Appends each processor's held processor, in order, to those added before.
  OtelLoggerProviderBuilder& withProcessors(const std::vector<std::shared_ptr<OtelLogRecordProcessor>>& processors);
  std::shared_ptr<OtelLoggerProvider> build() const;

 private:
  platform::otel::LoggerProviderBuilder loggerProviderBuilder_;
};

}  // namespace ztk::detail
