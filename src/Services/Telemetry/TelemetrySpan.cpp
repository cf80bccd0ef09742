#include "Services/Telemetry/TelemetrySpan.h"

namespace ztk::detail {

std::int64_t TelemetrySpan::status() const {
  OtelStatus status = span_->status();
  if (status.isOk()) return 1;
  if (status.isError()) return 2;
  return 0;
}

void TelemetrySpan::setStatus(std::int64_t status) {
  switch (status) {
    case 0:
      span_->setStatus(OtelStatus::UNSET());
      break;
    case 1:
      span_->setStatus(OtelStatus::OK());
      break;
    case 2:
      span_->setStatus(OtelStatus::ERROR());
      break;
    default:
      break;
  }
}

void TelemetrySpan::addAttribute(const std::string& key, const Json& value) {
  span_->setAttribute(key, OtelGenericValue::fromJson(value));
}

void TelemetrySpan::setError(const Error& error) { span_->recordException(error); }

void TelemetrySpan::setException(const Exception& exception) { span_->recordException(exception); }

void TelemetrySpan::end() { span_->end(); }

void TelemetrySpan::end(std::int64_t status) {
  setStatus(status);
  end();
}

}  // namespace ztk::detail
