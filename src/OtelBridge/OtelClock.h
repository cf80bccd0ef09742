#pragma once

#include <cstdint>
#include <memory>

#include "OtelBridge/OtelSpan.h"
#include "Platform/Otel/Clock.h"

namespace ztk::detail {

// A clock that a caller supplies; asked on whatever thread the SDK needs the time.
class OtelClockImpl {
 public:
  virtual ~OtelClockImpl() = default;
  virtual OtelDate now() const = 0;
  // Part of a caller's clock; the SDK never reads it.
  virtual std::uint64_t nanoTime() const = 0;
};

// A clock for the provider builders. The SDK passes the caller's times through unchanged,
// also when they move backwards.
class OtelClock {
 public:
  // A clock that asks the caller's object for the time each time, caching nothing.
  static OtelClock clock(std::shared_ptr<const OtelClockImpl> impl);
  const std::shared_ptr<const platform::otel::Clock>& value() const { return clock_; }

 private:
  explicit OtelClock(std::shared_ptr<const platform::otel::Clock> clock) : clock_(std::move(clock)) {}
  std::shared_ptr<const platform::otel::Clock> clock_;
};

}  // namespace ztk::detail
