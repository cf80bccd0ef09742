#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/LogProcessor.h"

namespace ztk::platform::otel {

// What every logger of one provider shares.
struct LoggerState {
  std::shared_ptr<const Resource> resource;
  std::vector<std::shared_ptr<LogRecordProcessor>> processors;
  std::shared_ptr<const Clock> clock;
  LogLimits limits;
};

// Fills one log record and emits it. Setters replace earlier values, except the attribute
// setters, which add (a key already there gets the new value). Texts are kept as well-formed
// UTF-8. Used by one thread; after an emit it fills a new, empty record.
class LogRecordBuilder {
 public:
  LogRecordBuilder(std::shared_ptr<const LoggerState> state, std::shared_ptr<const InstrumentationScope> scope,
                   bool includeTraceContext = true);

  LogRecordBuilder& setTimestamp(Timestamp time);
  LogRecordBuilder& setObservedTimestamp(Timestamp time);
  LogRecordBuilder& setSpanContext(const SpanContext& context);
  LogRecordBuilder& setSeverity(Severity severity);
  LogRecordBuilder& setBody(AttributeValue body);
  LogRecordBuilder& setAttribute(const std::string& key, AttributeValue value);
  LogRecordBuilder& setAttributes(const Attributes& attributes);

  // Applies the log limits and hands the record to the provider's processors. A record
  // without a timestamp gets the time of the emit, and one without an observed timestamp
  // too; one without a span context gets that of the span active in the registry's context,
  // when the logger includes the trace context.
  void emit();

 protected:
  LogRecord& record();

  std::shared_ptr<const LoggerState> state_;
  std::shared_ptr<const InstrumentationScope> scope_;
  // Made once per record and handed to the processors as it is.
  std::shared_ptr<LogRecord> record_;
  std::optional<Timestamp> timestamp_;
  bool includeTraceContext_;
};

// A log record that stands for a named event: it carries the event name and the attributes
// "event.name" and, when the logger has an event domain, "event.domain".
class EventBuilder : public LogRecordBuilder {
 public:
  EventBuilder(std::shared_ptr<const LoggerState> state, std::shared_ptr<const InstrumentationScope> scope,
               std::string name, const std::optional<std::string>& domain, bool includeTraceContext = true);

  // The event's data, kept as the one attribute "event.data" holding a key-value list.
  EventBuilder& setData(Attributes data);
  static constexpr const char* DataKey = "event.data";
};

class Logger {
 public:
  Logger(std::shared_ptr<const LoggerState> state, std::shared_ptr<const InstrumentationScope> scope,
         std::optional<std::string> eventDomain, bool includeTraceContext = true)
      : state_(std::move(state)),
        scope_(std::move(scope)),
        eventDomain_(std::move(eventDomain)),
        includeTraceContext_(includeTraceContext) {}

  LogRecordBuilder logRecordBuilder() const { return LogRecordBuilder(state_, scope_, includeTraceContext_); }
  EventBuilder eventBuilder(std::string name) const {
    return EventBuilder(state_, scope_, std::move(name), eventDomain_, includeTraceContext_);
  }
  bool includesTraceContext() const { return includeTraceContext_; }
  const InstrumentationScope& scope() const { return *scope_; }
  const std::optional<std::string>& eventDomain() const { return eventDomain_; }

 private:
  std::shared_ptr<const LoggerState> state_;
  std::shared_ptr<const InstrumentationScope> scope_;
  std::optional<std::string> eventDomain_;
  bool includeTraceContext_;
};

// Names a logger's scope and event domain.
class LoggerBuilder {
 public:
  LoggerBuilder(std::shared_ptr<const LoggerState> state, std::string scopeName)
      : state_(std::move(state)), name_(std::move(scopeName)) {}

  LoggerBuilder& setEventDomain(std::string domain);
  LoggerBuilder& setSchemaUrl(std::string url);
  LoggerBuilder& setInstrumentationVersion(std::string version);
  LoggerBuilder& setAttributes(Attributes attributes);
  // Whether records without a span context of their own take the active span's (the
  // default).
  LoggerBuilder& setIncludeTraceContext(bool include);
  std::shared_ptr<Logger> build() const;

 private:
  std::shared_ptr<const LoggerState> state_;
  std::string name_;
  std::optional<std::string> version_;
  std::optional<std::string> schemaUrl_;
  std::optional<Attributes> attributes_;
  std::optional<std::string> eventDomain_;
  bool includeTraceContext_ = true;
};

class LoggerProvider {
 public:
  explicit LoggerProvider(std::shared_ptr<const LoggerState> state) : state_(std::move(state)) {}

  // A logger for the scope name, without version or event domain.
  std::shared_ptr<Logger> get(std::string scopeName) const { return loggerBuilder(std::move(scopeName)).build(); }
  LoggerBuilder loggerBuilder(std::string scopeName) const { return LoggerBuilder(state_, std::move(scopeName)); }

 private:
  std::shared_ptr<const LoggerState> state_;
};

// Assembles a logger provider. A new builder has the SDK's default resource, no processors,
// the system clock and the limits 128 attributes of any length.
class LoggerProviderBuilder {
 public:
  LoggerProviderBuilder& withResource(Resource resource);
  LoggerProviderBuilder& withClock(std::shared_ptr<const Clock> clock);
  LoggerProviderBuilder& withLogLimits(LogLimits limits);
  // Appends the processors, in order, to those added before.
  LoggerProviderBuilder& withProcessors(const std::vector<std::shared_ptr<LogRecordProcessor>>& processors);
  std::shared_ptr<LoggerProvider> build() const;

 private:
  std::optional<Resource> resource_;
  std::vector<std::shared_ptr<LogRecordProcessor>> processors_;
  std::shared_ptr<const Clock> clock_;
  LogLimits limits_;
};

}  // namespace ztk::platform::otel
