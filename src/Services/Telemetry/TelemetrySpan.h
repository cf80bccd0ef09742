#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "OtelBridge/OtelSpan.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Exception.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The handle of one started span; only the telemetry service makes them. Status numbers:
// 0 unset, 1 OK, 2 error. Safe from any thread.
class TelemetrySpan {
 public:
  explicit TelemetrySpan(std::shared_ptr<OtelSpan> span) : span_(std::move(span)) {}

  // 1 when the span's status is OK, 2 when it is an error, otherwise 0.
  std::int64_t status() const;
  // 0 unset, 1 OK, 2 error with an empty description; other values change nothing.
  void setStatus(std::int64_t status);
  // A text, boolean or number value (the span rule of the bridge); others are dropped.
  void addAttribute(const std::string& key, const Json& value);
  // An exception event: the error's code as decimal text and its localized description.
  void setError(const Error& error);
  // An exception event: the exception's name and reason.
  void setException(const Exception& exception);
  void end();
  void end(std::int64_t status);

  const std::shared_ptr<OtelSpan>& span() const { return span_; }

 private:
  std::shared_ptr<OtelSpan> span_;
};

using TelemetrySpanPtr = std::shared_ptr<TelemetrySpan>;

// The status numbers that setStatus and end take.
inline constexpr std::int64_t kStatusOk = 1;
inline constexpr std::int64_t kStatusError = 2;

}  // namespace ztk::detail
