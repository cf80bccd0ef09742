#include "OtelBridge/OtelOpenTelemetry.h"

#include <mutex>

#include "Platform/Otel/Registry.h"

namespace ztk::detail {

namespace {

using platform::otel::Registry;

std::mutex instanceMutex;

std::shared_ptr<OtelOpenTelemetry>& sharedInstance() {
  static std::shared_ptr<OtelOpenTelemetry> instance = std::make_shared<OtelOpenTelemetry>();
  return instance;
}

}  // namespace

std::shared_ptr<OtelOpenTelemetry> OtelOpenTelemetry::instance() {
  std::lock_guard lock(instanceMutex);
  return sharedInstance();
}

void OtelOpenTelemetry::setInstance(std::shared_ptr<OtelOpenTelemetry> instance) {
  if (!instance) return;
  std::lock_guard lock(instanceMutex);
  sharedInstance() = std::move(instance);
}

std::shared_ptr<OtelTracerProvider> OtelOpenTelemetry::tracerProvider() const {
  return std::make_shared<OtelTracerProvider>(Registry::shared().tracerProvider());
}

OtelOpenTelemetryContextProvider OtelOpenTelemetry::contextProvider() const {
  return OtelOpenTelemetryContextProvider(Registry::shared().contextManager());
}

OtelBaggageManager OtelOpenTelemetry::baggageManager() const {
  return OtelBaggageManager(Registry::shared().baggageManager());
}

OtelContextPropagators OtelOpenTelemetry::propagators() const {
  return OtelContextPropagators(Registry::shared().propagators());
}

void OtelOpenTelemetry::registerTracerProvider(const OtelTracerProvider& provider) {
  Registry::shared().registerTracerProvider(provider.value());
}

void OtelOpenTelemetry::registerContextManager(const OtelContextManager& manager) {
  Registry::shared().registerContextManager(manager.value());
}

void OtelOpenTelemetry::registerPropagatorsWithTextPropagators(
    const std::vector<OtelTextMapPropagator>& textPropagators, const OtelTextMapBaggagePropagator& baggagePropagator) {
  std::vector<std::shared_ptr<const platform::otel::TextMapPropagator>> held;
  for (const auto& propagator : textPropagators) held.push_back(propagator.value());
  Registry::shared().registerPropagators(std::move(held), baggagePropagator.value());
}

}  // namespace ztk::detail
