#include "OtelBridge/OtelPropagators.h"

namespace ztk::detail {

namespace {

using platform::otel::TextMapCarrier;

// The SDK setter of an inject that came through a bridge object: it writes through the
// caller's setter into the caller's carrier, never into the SDK's.
class InternalSetter final : public platform::otel::TextMapSetter {
 public:
  InternalSetter(OtelSetterImpl& impl, OtelCarrier& carrier) : impl(impl), carrier(carrier) {}
  void set(TextMapCarrier&, const std::string& key, const std::string& value) override {
    impl.set(carrier, key, value);
  }
  OtelSetterImpl& impl;
  OtelCarrier& carrier;
};

// The SDK getter of an extract that came through a bridge object: it reads through the
// caller's getter.
class InternalGetter final : public platform::otel::TextMapGetter {
 public:
  explicit InternalGetter(OtelGetterImpl& impl) : impl(impl) {}
  std::optional<std::vector<std::string>> get(const TextMapCarrier& carrier, const std::string& key) override {
    return impl.get(carrier, key);
  }
  OtelGetterImpl& impl;
};

// Runs a caller's inject as the SDK asks for it: on the caller's own carrier and setter when
// the call came through a bridge object, else on a carrier of its own, whose keys are then
// copied into the SDK's.
template <typename Inject>
void injectForSdk(TextMapCarrier& carrier, platform::otel::TextMapSetter& setter, Inject inject) {
  if (auto* internal = dynamic_cast<InternalSetter*>(&setter)) {
    inject(internal->carrier, internal->impl);
    return;
  }
  OtelSetterWrapper wrapper(setter);
  OtelCarrier written;
  inject(written, wrapper);
  for (auto& [key, value] : written) carrier.insert_or_assign(key, std::move(value));
}

template <typename Extract>
auto extractForSdk(const TextMapCarrier& carrier, platform::otel::TextMapGetter& getter, Extract extract) {
  if (auto* internal = dynamic_cast<InternalGetter*>(&getter)) return extract(carrier, internal->impl);
  OtelGetterWrapper wrapper(getter);
  return extract(carrier, wrapper);
}

class TextMapPropagatorAdapter final : public platform::otel::TextMapPropagator {
 public:
  explicit TextMapPropagatorAdapter(std::shared_ptr<OtelTextMapPropagatorImpl> impl) : impl_(std::move(impl)) {}
  std::set<std::string> fields() const override { return impl_->fields(); }
  void inject(const platform::otel::SpanContext& context, TextMapCarrier& carrier,
              platform::otel::TextMapSetter& setter) const override {
    injectForSdk(carrier, setter, [&](OtelCarrier& target, OtelSetterImpl& through) {
      impl_->inject(OtelSpanContext(context), target, through);
    });
  }
  std::optional<platform::otel::SpanContext> extract(const TextMapCarrier& carrier,
                                                     platform::otel::TextMapGetter& getter) const override {
    auto found = extractForSdk(carrier, getter, [&](const OtelCarrier& source, OtelGetterImpl& through) {
      return impl_->extract(source, through);
    });
    if (!found) return std::nullopt;
    return found->value();
  }

 private:
  std::shared_ptr<OtelTextMapPropagatorImpl> impl_;
};

class BaggagePropagatorAdapter final : public platform::otel::BaggagePropagator {
 public:
  explicit BaggagePropagatorAdapter(std::shared_ptr<OtelTextMapBaggagePropagatorImpl> impl) : impl_(std::move(impl)) {}
  std::set<std::string> fields() const override { return impl_->fields(); }
  void inject(const platform::otel::Baggage& baggage, TextMapCarrier& carrier,
              platform::otel::TextMapSetter& setter) const override {
    OtelBaggage wrapped(std::make_shared<const platform::otel::Baggage>(baggage));
    injectForSdk(carrier, setter,
                 [&](OtelCarrier& target, OtelSetterImpl& through) { impl_->inject(wrapped, target, through); });
  }
  std::shared_ptr<const platform::otel::Baggage> extract(const TextMapCarrier& carrier,
                                                         platform::otel::TextMapGetter& getter) const override {
    auto found = extractForSdk(carrier, getter, [&](const OtelCarrier& source, OtelGetterImpl& through) {
      return impl_->extract(source, through);
    });
    if (!found) return nullptr;
    return found->value();
  }

 private:
  std::shared_ptr<OtelTextMapBaggagePropagatorImpl> impl_;
};

}  // namespace

void OtelSetterWrapper::set(OtelCarrier& carrier, const std::string& key, const std::string& value) {
  TextMapCarrier produced;
  setter_.set(produced, key, value);
  for (auto& [k, v] : produced) carrier.insert_or_assign(k, std::move(v));
}

OtelTextMapPropagator OtelTextMapPropagator::propagator(std::shared_ptr<OtelTextMapPropagatorImpl> impl) {
  return OtelTextMapPropagator(std::make_shared<TextMapPropagatorAdapter>(std::move(impl)));
}

void OtelTextMapPropagator::inject(const OtelSpanContext& context, OtelCarrier& carrier, OtelSetterImpl& setter) const {
  InternalSetter internal(setter, carrier);
  TextMapCarrier unused;
  textMapPropagator_->inject(context.value(), unused, internal);
}

std::optional<OtelSpanContext> OtelTextMapPropagator::extract(const OtelCarrier& carrier,
                                                              OtelGetterImpl& getter) const {
  InternalGetter internal(getter);
  auto context = textMapPropagator_->extract(carrier, internal);
  if (!context) return std::nullopt;
  return OtelSpanContext(std::move(*context));
}

OtelTextMapBaggagePropagator OtelTextMapBaggagePropagator::propagator(
    std::shared_ptr<OtelTextMapBaggagePropagatorImpl> impl) {
  return OtelTextMapBaggagePropagator(std::make_shared<BaggagePropagatorAdapter>(std::move(impl)));
}

void OtelTextMapBaggagePropagator::inject(const OtelBaggage& baggage, OtelCarrier& carrier,
                                          OtelSetterImpl& setter) const {
  if (!baggage.value()) return;
  InternalSetter internal(setter, carrier);
  TextMapCarrier unused;
  textMapBaggagePropagator_->inject(*baggage.value(), unused, internal);
}

std::optional<OtelBaggage> OtelTextMapBaggagePropagator::extract(const OtelCarrier& carrier,
                                                                 OtelGetterImpl& getter) const {
  InternalGetter internal(getter);
  auto baggage = textMapBaggagePropagator_->extract(carrier, internal);
  if (!baggage) return std::nullopt;
  return OtelBaggage(std::move(baggage));
}

}  // namespace ztk::detail
