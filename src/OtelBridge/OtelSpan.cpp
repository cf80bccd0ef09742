#include "OtelBridge/OtelSpan.h"

#include "OtelBridge/OtelSpanData.h"

namespace ztk::detail {

platform::otel::Timestamp toOtelTimestamp(OtelDate date) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(date);
}

OtelDate fromOtelTimestamp(platform::otel::Timestamp time) {
  return std::chrono::time_point_cast<OtelDate::duration>(time);
}

namespace {

std::optional<platform::otel::Timestamp> toOptionalTimestamp(const std::optional<OtelDate>& date) {
  if (!date) return std::nullopt;
  return toOtelTimestamp(*date);
}

}  // namespace

void OtelSpan::setAttribute(const std::string& key, const std::optional<OtelAttributeValue>& value) {
  if (value)
    span_->setAttribute(key, value->value());
  else
    span_->removeAttribute(key);
}

void OtelSpan::setAttributes(const OtelAttributes& attributes) {
  if (!attributes.empty()) span_->setAttributes(toPlatformAttributes(attributes));
}

void OtelSpan::addEvent(const std::string& name, const OtelAttributes& attributes, std::optional<OtelDate> timestamp) {
  span_->addEvent(name, toPlatformAttributes(attributes), toOptionalTimestamp(timestamp));
}

void OtelSpan::addGenericEvent(const std::string& name, const std::optional<OtelGenericAttributes>& attributes,
                               std::optional<OtelDate> timestamp) {
  platform::otel::Attributes converted;
  if (attributes) {
    for (const auto& [key, value] : *attributes) {
      if (auto attribute = value.toSpanAttribute()) converted.insert_or_assign(key, std::move(*attribute));
    }
  }
  span_->addEvent(name, std::move(converted), toOptionalTimestamp(timestamp));
}

void OtelSpan::recordException(const OtelSpanException& exception, const OtelAttributes& attributes,
                               std::optional<OtelDate> timestamp) {
  platform::otel::ExceptionInfo info{exception.type().value_or(std::string()), exception.message(),
                                     exception.stackTrace()};
  span_->recordException(info, toPlatformAttributes(attributes), toOptionalTimestamp(timestamp));
}

void OtelSpan::setAttribute(const std::string& key, const std::string& value) {
  span_->setAttribute(key, platform::otel::AttributeValue(value));
}
void OtelSpan::setAttribute(const std::string& key, std::int64_t value) {
  span_->setAttribute(key, platform::otel::AttributeValue(value));
}
void OtelSpan::setAttribute(const std::string& key, double value) {
  span_->setAttribute(key, platform::otel::AttributeValue(value));
}
void OtelSpan::setAttribute(const std::string& key, bool value) {
  span_->setAttribute(key, platform::otel::AttributeValue(value));
}

void OtelSpan::setAttribute(const std::string& key, const OtelGenericValue& value) {
  if (auto attribute = value.toSpanAttribute()) span_->setAttribute(key, std::move(*attribute));
}

void OtelSpan::putHttpHostAttribute(const std::string& host, std::int64_t port) {
  setAttribute("server.address", host);
  setAttribute("server.port", port);
}

void OtelSpan::putHttpStatusCode(std::int64_t code, const std::string& reasonPhrase) {
  setAttribute("http.response.status_code", code);
  if (code >= 200 && code <= 399)
    span_->setStatus(platform::otel::Status::ok());
  else if (code >= 400 && code <= 599)
    span_->setStatus(platform::otel::Status::error(reasonPhrase));
  else
    span_->setStatus(platform::otel::Status::unset());
}

OtelSpanData OtelReadableSpan::toSpanData() const { return OtelSpanData(*span()->toSpanData()); }

double OtelReadableSpan::latency() const { return std::chrono::duration<double>(span()->latency()).count(); }

}  // namespace ztk::detail
