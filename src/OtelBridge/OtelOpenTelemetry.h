#pragma once

#include <memory>
#include <vector>

#include "OtelBridge/OtelBaggage.h"
#include "OtelBridge/OtelContext.h"
#include "OtelBridge/OtelPropagators.h"
#include "OtelBridge/OtelTracer.h"

namespace ztk::detail {

// The handle on the SDK's process-wide registry: its tracer provider, context, baggage
// manager and propagators. Every handle reads the one registry.
class OtelOpenTelemetry {
 public:
  OtelOpenTelemetry() = default;
  // The shared handle, made on first use.
  static std::shared_ptr<OtelOpenTelemetry> instance();
  static void setInstance(std::shared_ptr<OtelOpenTelemetry> instance);

  // What the registry holds at the moment of the call.
  std::shared_ptr<OtelTracerProvider> tracerProvider() const;
  OtelOpenTelemetryContextProvider contextProvider() const;
  OtelBaggageManager baggageManager() const;
  OtelContextPropagators propagators() const;

  static void registerTracerProvider(const OtelTracerProvider& provider);
  static void registerContextManager(const OtelContextManager& manager);
  // The span-context propagators, in order, acting as one, and the baggage propagator.
  static void registerPropagatorsWithTextPropagators(const std::vector<OtelTextMapPropagator>& textPropagators,
                                                     const OtelTextMapBaggagePropagator& baggagePropagator);
};

}  // namespace ztk::detail
