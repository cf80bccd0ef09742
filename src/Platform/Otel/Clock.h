#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace ztk::platform::otel {

// Wall-clock time at nanosecond precision, as OTLP carries it.
using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

inline std::uint64_t toUnixNanos(Timestamp time) { return static_cast<std::uint64_t>(time.time_since_epoch().count()); }
inline Timestamp fromUnixNanos(std::uint64_t nanos) {
  return Timestamp(std::chrono::nanoseconds(static_cast<std::int64_t>(nanos)));
}

// The time source of a tracer or logger provider. A caller may supply its own; the SDK
// passes its answers through unchanged, also when they move backwards.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Timestamp now() const = 0;

  // The system's real-time clock.
  static std::shared_ptr<const Clock> system();
};

}  // namespace ztk::platform::otel
