#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Otel/Baggage.h"
#include "Platform/Otel/Context.h"
#include "Platform/Otel/Propagation.h"
#include "Platform/Otel/Tracer.h"

namespace ztk::platform::otel {

// The process-wide registry of the telemetry SDK: the global tracer provider, context
// manager, baggage manager and propagators. Until something is registered it holds a tracer
// provider without processors, the per-thread context manager, a baggage manager whose
// builders start from the current baggage, and the W3C Trace Context and Baggage
// propagators. Thread-safe; registrations hold until the next one of the same kind.
class Registry {
 public:
  static Registry& shared();
  Registry();

  std::shared_ptr<TracerProvider> tracerProvider() const;
  void registerTracerProvider(std::shared_ptr<TracerProvider> provider);

  std::shared_ptr<ContextManager> contextManager() const;
  void registerContextManager(std::shared_ptr<ContextManager> manager);

  std::shared_ptr<const BaggageManager> baggageManager() const { return baggageManager_; }

  ContextPropagators propagators() const;
  // The span-context propagators act as one, in list order.
  void registerPropagators(std::vector<std::shared_ptr<const TextMapPropagator>> textMapPropagators,
                           std::shared_ptr<const BaggagePropagator> baggagePropagator);

  // What the registry's context manager holds now; none when nothing (or something else) is
  // held. Cheap while no context value has ever been set in the process.
  std::shared_ptr<Span> activeSpan() const;
  std::shared_ptr<const Baggage> currentBaggage() const;

 private:
  std::optional<ContextValue> current(ContextKey key) const;

  mutable std::mutex mutex_;
  std::shared_ptr<TracerProvider> tracerProvider_;
  std::shared_ptr<ContextManager> contextManager_;
  std::atomic<bool> ownContextManager_{true};
  std::shared_ptr<const BaggageManager> baggageManager_;
  ContextPropagators propagators_;
};

}  // namespace ztk::platform::otel
