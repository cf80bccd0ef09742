#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OtelBridge/OtelBaggage.h"
#include "OtelBridge/OtelSpanContext.h"
#include "Platform/Otel/Propagation.h"

namespace ztk::detail {

// A carrier of propagated fields: text keys with text values, such as a request's headers.
using OtelCarrier = std::map<std::string, std::string>;

// Writes one key into a caller's carrier.
class OtelSetterImpl {
 public:
  virtual ~OtelSetterImpl() = default;
  virtual void set(OtelCarrier& carrier, const std::string& key, const std::string& value) = 0;
};

// Reads the values of one key from a caller's carrier; none when it has none.
class OtelGetterImpl {
 public:
  virtual ~OtelGetterImpl() = default;
  virtual std::optional<std::vector<std::string>> get(const OtelCarrier& carrier, const std::string& key) = 0;
};

// The SDK's own setter as a caller's setter: what it writes into a carrier of its own is
// copied into the given one.
class OtelSetterWrapper final : public OtelSetterImpl {
 public:
  explicit OtelSetterWrapper(platform::otel::TextMapSetter& setter) : setter_(setter) {}
  void set(OtelCarrier& carrier, const std::string& key, const std::string& value) override;

 private:
  platform::otel::TextMapSetter& setter_;
};

// The SDK's own getter as a caller's getter.
class OtelGetterWrapper final : public OtelGetterImpl {
 public:
  explicit OtelGetterWrapper(platform::otel::TextMapGetter& getter) : getter_(getter) {}
  std::optional<std::vector<std::string>> get(const OtelCarrier& carrier, const std::string& key) override {
    return getter_.get(carrier, key);
  }

 private:
  platform::otel::TextMapGetter& getter_;
};

// A span-context propagator that a caller supplies.
class OtelTextMapPropagatorImpl {
 public:
  virtual ~OtelTextMapPropagatorImpl() = default;
  virtual std::set<std::string> fields() const = 0;
  virtual void inject(const OtelSpanContext& context, OtelCarrier& carrier, OtelSetterImpl& setter) = 0;
  virtual std::optional<OtelSpanContext> extract(const OtelCarrier& carrier, OtelGetterImpl& getter) = 0;
};

// A baggage propagator that a caller supplies.
class OtelTextMapBaggagePropagatorImpl {
 public:
  virtual ~OtelTextMapBaggagePropagatorImpl() = default;
  virtual std::set<std::string> fields() const = 0;
  virtual void inject(const OtelBaggage& baggage, OtelCarrier& carrier, OtelSetterImpl& setter) = 0;
  virtual std::optional<OtelBaggage> extract(const OtelCarrier& carrier, OtelGetterImpl& getter) = 0;
};

// Writes span contexts into carriers and reads them back. What reaches the caller's carrier
// is exactly what the caller's setter writes.
class OtelTextMapPropagator {
 public:
  explicit OtelTextMapPropagator(std::shared_ptr<const platform::otel::TextMapPropagator> propagator)
      : textMapPropagator_(std::move(propagator)) {}
  // The SDK propagator over a caller's object.
  static OtelTextMapPropagator propagator(std::shared_ptr<OtelTextMapPropagatorImpl> impl);

  std::set<std::string> fields() const { return textMapPropagator_->fields(); }
  void inject(const OtelSpanContext& context, OtelCarrier& carrier, OtelSetterImpl& setter) const;
  std::optional<OtelSpanContext> extract(const OtelCarrier& carrier, OtelGetterImpl& getter) const;
  const std::shared_ptr<const platform::otel::TextMapPropagator>& value() const { return textMapPropagator_; }

 private:
  std::shared_ptr<const platform::otel::TextMapPropagator> textMapPropagator_;
};

// The same for baggage.
class OtelTextMapBaggagePropagator {
 public:
  explicit OtelTextMapBaggagePropagator(std::shared_ptr<const platform::otel::BaggagePropagator> propagator)
      : textMapBaggagePropagator_(std::move(propagator)) {}
  static OtelTextMapBaggagePropagator propagator(std::shared_ptr<OtelTextMapBaggagePropagatorImpl> impl);

  std::set<std::string> fields() const { return textMapBaggagePropagator_->fields(); }
  void inject(const OtelBaggage& baggage, OtelCarrier& carrier, OtelSetterImpl& setter) const;
  std::optional<OtelBaggage> extract(const OtelCarrier& carrier, OtelGetterImpl& getter) const;
  const std::shared_ptr<const platform::otel::BaggagePropagator>& value() const { return textMapBaggagePropagator_; }

 private:
  std::shared_ptr<const platform::otel::BaggagePropagator> textMapBaggagePropagator_;
};

}  // namespace ztk::detail
