#include "OtelBridge/OtelContext.h"

namespace ztk::detail {

namespace {

std::int64_t numberOf(platform::otel::ContextKey key) { return static_cast<std::int64_t>(key); }

class InternalContextManager final : public platform::otel::ContextManager {
 public:
  explicit InternalContextManager(std::shared_ptr<OtelContextManagerImpl> impl) : impl_(std::move(impl)) {}
  std::optional<platform::otel::ContextValue> currentValue(platform::otel::ContextKey key) override {
    auto value = impl_->getCurrentContextValue(numberOf(key));
    if (!value) return std::nullopt;
    return value->value();
  }
  void setCurrentValue(platform::otel::ContextKey key, platform::otel::ContextValue value) override {
    impl_->setCurrentContextValue(numberOf(key), OtelContextValue(std::move(value)));
  }
  void removeValue(platform::otel::ContextKey key, const platform::otel::ContextValue& value) override {
    impl_->removeContextValue(numberOf(key), OtelContextValue(value));
  }

 private:
  std::shared_ptr<OtelContextManagerImpl> impl_;
};

}  // namespace

std::optional<OtelOpenTelemetryContextKeys> contextKeyFromNumber(std::int64_t number) {
  auto key = platform::otel::contextKey(number);
  if (!key) return std::nullopt;
  return static_cast<OtelOpenTelemetryContextKeys>(numberOf(*key));
}

OtelContextManager OtelContextManager::contextManager(std::shared_ptr<OtelContextManagerImpl> impl) {
  return OtelContextManager(std::make_shared<InternalContextManager>(std::move(impl)));
}

std::shared_ptr<OtelSpan> OtelOpenTelemetryContextProvider::activeSpan() const {
  auto value = contextManager_->currentValue(platform::otel::ContextKey::ActiveSpan);
  if (!value) return nullptr;
  auto* span = std::get_if<std::shared_ptr<platform::otel::Span>>(&*value);
  if (!span || !*span) return nullptr;
  return std::make_shared<OtelSpan>(*span);
}

void OtelOpenTelemetryContextProvider::setActiveSpan(const OtelSpan& span) {
  if (span.span()) contextManager_->setCurrentValue(platform::otel::ContextKey::ActiveSpan, span.span());
}

void OtelOpenTelemetryContextProvider::removeContextForSpan(const OtelSpan& span) {
  if (span.span()) contextManager_->removeValue(platform::otel::ContextKey::ActiveSpan, span.span());
}

}  // namespace ztk::detail
