#include "Platform/Otel/Registry.h"

namespace ztk::platform::otel {

Registry& Registry::shared() {
  // Never destroyed: spans and loggers may ask it until the very end of the process.
  static Registry* registry = new Registry();
  return *registry;
}

Registry::Registry()
    : tracerProvider_(TracerProviderBuilder().build()),
      contextManager_(std::make_shared<ThreadContextManager>()),
      baggageManager_(std::make_shared<const BaggageManager>([this] { return currentBaggage(); })),
      propagators_{std::make_shared<const MultiTextMapPropagator>(std::vector<std::shared_ptr<const TextMapPropagator>>{
                       std::make_shared<const W3CTraceContextPropagator>()}),
                   std::make_shared<const W3CBaggagePropagator>()} {}

std::shared_ptr<TracerProvider> Registry::tracerProvider() const {
  std::lock_guard lock(mutex_);
  return tracerProvider_;
}

void Registry::registerTracerProvider(std::shared_ptr<TracerProvider> provider) {
  if (!provider) return;
  std::lock_guard lock(mutex_);
  tracerProvider_ = std::move(provider);
}

std::shared_ptr<ContextManager> Registry::contextManager() const {
  std::lock_guard lock(mutex_);
  return contextManager_;
}

void Registry::registerContextManager(std::shared_ptr<ContextManager> manager) {
  if (!manager) return;
  std::lock_guard lock(mutex_);
  contextManager_ = std::move(manager);
  ownContextManager_ = false;
}

ContextPropagators Registry::propagators() const {
  std::lock_guard lock(mutex_);
  return propagators_;
}

void Registry::registerPropagators(std::vector<std::shared_ptr<const TextMapPropagator>> textMapPropagators,
                                   std::shared_ptr<const BaggagePropagator> baggagePropagator) {
  auto textMap = std::make_shared<const MultiTextMapPropagator>(std::move(textMapPropagators));
  std::lock_guard lock(mutex_);
  propagators_.textMapPropagator = std::move(textMap);
  if (baggagePropagator) propagators_.baggagePropagator = std::move(baggagePropagator);
}

std::optional<ContextValue> Registry::current(ContextKey key) const {
  // The SDK's own manager holds nothing until a value was set somewhere in the process.
  if (ownContextManager_ && !ThreadContextManager::everSet()) return std::nullopt;
  auto manager = contextManager();
  return manager ? manager->currentValue(key) : std::nullopt;
}

std::shared_ptr<Span> Registry::activeSpan() const {
  auto value = current(ContextKey::ActiveSpan);
  if (!value) return nullptr;
  auto* span = std::get_if<std::shared_ptr<Span>>(&*value);
  return span ? *span : nullptr;
}

std::shared_ptr<const Baggage> Registry::currentBaggage() const {
  auto value = current(ContextKey::Baggage);
  if (!value) return nullptr;
  auto* baggage = std::get_if<std::shared_ptr<const Baggage>>(&*value);
  return baggage ? *baggage : nullptr;
}

}  // namespace ztk::platform::otel
