#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OtelBridge/OtelAttributeValue.h"
#include "OtelBridge/OtelSpanContext.h"
#include "Platform/Otel/Span.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {

class OtelSpanData;

using OtelDate = std::chrono::system_clock::time_point;

platform::otel::Timestamp toOtelTimestamp(OtelDate date);
OtelDate fromOtelTimestamp(platform::otel::Timestamp time);

// What a span records of an error or exception: its kind, its text and its stack frames.
class OtelSpanException {
 public:
  virtual ~OtelSpanException() = default;
  virtual std::optional<std::string> type() const = 0;
  virtual std::optional<std::string> message() const = 0;
  virtual std::optional<std::vector<std::string>> stackTrace() const = 0;
};

// An error as an exception event: its code as decimal text, its localized description, no
// stack. The domain does not reach the event.
class OtelErrorSpanException final : public OtelSpanException {
 public:
  explicit OtelErrorSpanException(const Error& error) : error_(error) {}
  std::optional<std::string> type() const override { return std::to_string(error_.code()); }
  std::optional<std::string> message() const override { return error_.localizedDescription(); }
  std::optional<std::vector<std::string>> stackTrace() const override { return std::nullopt; }

 private:
  const Error& error_;
};

// An exception as an exception event: its name and its reason (none when empty). C++
// exceptions carry no call stack, so there is no stack.
class OtelExceptionSpanException final : public OtelSpanException {
 public:
  explicit OtelExceptionSpanException(const Exception& exception) : exception_(exception) {}
  std::optional<std::string> type() const override { return exception_.name(); }
  std::optional<std::string> message() const override {
    if (exception_.reason().empty()) return std::nullopt;
    return exception_.reason();
  }
  std::optional<std::vector<std::string>> stackTrace() const override { return std::nullopt; }

 private:
  const Exception& exception_;
};

// One started span. Every operation forwards at once to the held span, which guards its own
// state; after the end, changes are ignored.
class OtelSpan {
 public:
  explicit OtelSpan(std::shared_ptr<platform::otel::Span> span) : span_(std::move(span)) {}
  virtual ~OtelSpan() = default;

  virtual OtelSpanKind kind() const { return OtelSpanKind(span_->kind()); }
  virtual OtelSpanContext context() const { return OtelSpanContext(span_->context()); }
  virtual bool isRecording() const { return span_->isRecording(); }
  virtual OtelStatus status() const { return OtelStatus(span_->status()); }
  virtual void setStatus(const OtelStatus& status) { span_->setStatus(status.value()); }
  virtual std::string name() const { return span_->name(); }
  virtual void setName(const std::string& name) { span_->setName(name); }

  // Sets the attribute to the value; none removes it.
  virtual void setAttribute(const std::string& key, const std::optional<OtelAttributeValue>& value);
  virtual void setAttributes(const OtelAttributes& attributes);
  virtual void addEvent(const std::string& name, const OtelAttributes& attributes = {},
                        std::optional<OtelDate> timestamp = std::nullopt);
  // Converts the values by the span rule (OtelGenericValue::toSpanAttribute), leaving out the
  // rest, and adds one event at the time or now.
  virtual void addGenericEvent(const std::string& name, const std::optional<OtelGenericAttributes>& attributes,
                               std::optional<OtelDate> timestamp);
  // Adds the "exception" event: the caller's attributes, then "exception.type",
  // "exception.message" and "exception.stacktrace" (frames on lines), each left out when
  // absent or empty.
  virtual void recordException(const OtelSpanException& exception, const OtelAttributes& attributes = {},
                               std::optional<OtelDate> timestamp = std::nullopt);
  void recordException(const Error& error) { recordException(OtelErrorSpanException(error)); }
  void recordException(const Exception& exception) { recordException(OtelExceptionSpanException(exception)); }
  virtual void end() { span_->end(); }
  virtual void endWithTime(OtelDate time) { span_->end(toOtelTimestamp(time)); }

  void setAttribute(const std::string& key, const std::string& value);
  void setAttribute(const std::string& key, const char* value) { setAttribute(key, std::string(value ? value : "")); }
  void setAttribute(const std::string& key, std::int64_t value);
  void setAttribute(const std::string& key, double value);
  void setAttribute(const std::string& key, bool value);
  // Converts by the span rule; a value of another kind changes nothing.
  void setAttribute(const std::string& key, const OtelGenericValue& value);
  // "server.address" and "server.port".
  void putHttpHostAttribute(const std::string& host, std::int64_t port);
  // "http.response.status_code", then the status: 200-399 ok, 400-599 error with the reason
  // phrase, any other code unset.
  void putHttpStatusCode(std::int64_t code, const std::string& reasonPhrase);

  const std::shared_ptr<platform::otel::Span>& span() const { return span_; }

 private:
  std::shared_ptr<platform::otel::Span> span_;
};

// A span that can also be read back.
class OtelReadableSpan : public OtelSpan {
 public:
  explicit OtelReadableSpan(std::shared_ptr<platform::otel::Span> span) : OtelSpan(std::move(span)) {}

  OtelInstrumentationScopeInfo instrumentationScopeInfo() const {
    return OtelInstrumentationScopeInfo(span()->scope());
  }
  OtelSpanData toSpanData() const;
  bool hasEnded() const { return span()->hasEnded(); }
  // Seconds from the start to the end, or to now while the span runs.
  double latency() const;
  OtelAttributes getAttributes() const { return fromPlatformAttributes(span()->attributes()); }
};

}  // namespace ztk::detail
