#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "OtelBridge/OtelPropagators.h"
#include "OtelBridge/OtelSpan.h"
#include "Platform/Otel/Context.h"
#include "Platform/Otel/Propagation.h"

namespace ztk::detail {

// The keys under which a context holds values.
enum class OtelOpenTelemetryContextKeys : std::int64_t { activeSpan = 0, baggage = 1 };

// A key from its number: 0 and 1, none for any other.
std::optional<OtelOpenTelemetryContextKeys> contextKeyFromNumber(std::int64_t number);

// A value that a context holds (a span or a baggage), opaque to a caller's context manager,
// which keeps it and hands it back. Values compare by identity.
class OtelContextValue {
 public:
  explicit OtelContextValue(platform::otel::ContextValue value) : value_(std::move(value)) {}
  const platform::otel::ContextValue& value() const { return value_; }
  bool operator==(const OtelContextValue& other) const { return value_ == other.value_; }

 private:
  platform::otel::ContextValue value_;
};

// A context manager that a caller supplies; the key is 0 for the active span, 1 for the
// baggage. It decides which thread or task a value belongs to and guards its own state.
class OtelContextManagerImpl {
 public:
  virtual ~OtelContextManagerImpl() = default;
  virtual std::optional<OtelContextValue> getCurrentContextValue(std::int64_t key) = 0;
  virtual void setCurrentContextValue(std::int64_t key, const OtelContextValue& value) = 0;
  virtual void removeContextValue(std::int64_t key, const OtelContextValue& value) = 0;
};

// A context manager for the registry. One made from a caller's object runs an operation with
// a value by setting it, running the operation and removing it again.
class OtelContextManager {
 public:
  explicit OtelContextManager(std::shared_ptr<platform::otel::ContextManager> manager)
      : contextManager_(std::move(manager)) {}
  static OtelContextManager contextManager(std::shared_ptr<OtelContextManagerImpl> impl);
  const std::shared_ptr<platform::otel::ContextManager>& value() const { return contextManager_; }

 private:
  std::shared_ptr<platform::otel::ContextManager> contextManager_;
};

// The active span, through the context manager the registry held when this was made.
class OtelOpenTelemetryContextProvider {
 public:
  explicit OtelOpenTelemetryContextProvider(std::shared_ptr<platform::otel::ContextManager> manager)
      : contextManager_(std::move(manager)) {}
  // None when nothing, or something that is not a span, is held under the active-span key.
  std::shared_ptr<OtelSpan> activeSpan() const;
  void setActiveSpan(const OtelSpan& span);
  void removeContextForSpan(const OtelSpan& span);

 private:
  std::shared_ptr<platform::otel::ContextManager> contextManager_;
};

// The registry's propagators: one for span contexts, one for baggage.
class OtelContextPropagators {
 public:
  explicit OtelContextPropagators(platform::otel::ContextPropagators propagators)
      : contextPropagators_(std::move(propagators)) {}
  OtelTextMapPropagator textMapPropagator() const {
    return OtelTextMapPropagator(contextPropagators_.textMapPropagator);
  }
  OtelTextMapBaggagePropagator textMapBaggagePropagator() const {
    return OtelTextMapBaggagePropagator(contextPropagators_.baggagePropagator);
  }

 private:
  platform::otel::ContextPropagators contextPropagators_;
};

}  // namespace ztk::detail
