#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Otel/Baggage.h"
#include "Platform/Otel/SpanContext.h"

namespace ztk::platform::otel {

// What propagators write to and read from: text keys with text values, such as the header
// fields of a request.
using TextMapCarrier = std::map<std::string, std::string>;

// Writes one key into a carrier.
class TextMapSetter {
 public:
  virtual ~TextMapSetter() = default;
  virtual void set(TextMapCarrier& carrier, const std::string& key, const std::string& value) = 0;
};

// Reads the values of one key from a carrier; none when it has none.
class TextMapGetter {
 public:
  virtual ~TextMapGetter() = default;
  virtual std::optional<std::vector<std::string>> get(const TextMapCarrier& carrier, const std::string& key) = 0;
};

// The plain setter and getter of a carrier: one value per key, keys as they are.
class CarrierSetter final : public TextMapSetter {
 public:
  void set(TextMapCarrier& carrier, const std::string& key, const std::string& value) override { carrier[key] = value; }
};
class CarrierGetter final : public TextMapGetter {
 public:
  std::optional<std::vector<std::string>> get(const TextMapCarrier& carrier, const std::string& key) override;
};

// Carries span contexts across processes.
class TextMapPropagator {
 public:
  virtual ~TextMapPropagator() = default;
  // The carrier keys it uses.
  virtual std::set<std::string> fields() const = 0;
  virtual void inject(const SpanContext& context, TextMapCarrier& carrier, TextMapSetter& setter) const = 0;
  virtual std::optional<SpanContext> extract(const TextMapCarrier& carrier, TextMapGetter& getter) const = 0;
};

// Carries baggage across processes.
class BaggagePropagator {
 public:
  virtual ~BaggagePropagator() = default;
  virtual std::set<std::string> fields() const = 0;
  virtual void inject(const Baggage& baggage, TextMapCarrier& carrier, TextMapSetter& setter) const = 0;
  // Null when the carrier holds none.
  virtual std::shared_ptr<const Baggage> extract(const TextMapCarrier& carrier, TextMapGetter& getter) const = 0;
};

// W3C Trace Context: "traceparent" (version 00 written, with the sampled flag alone; later
// versions read by their first four fields, of whose flags only the sampled one is taken)
// and "tracestate". A traceparent that breaks the format, has an all-zero id, is
// given more than once or comes with version ff yields nothing; a tracestate that breaks its
// rules (more than 32 members, a bad or repeated key, a bad value) is dropped as a whole while
// the traceparent still holds. Extracted contexts are remote.
class W3CTraceContextPropagator final : public TextMapPropagator {
 public:
  static constexpr const char* TraceParent = "traceparent";
  static constexpr const char* TraceStateField = "tracestate";

  std::set<std::string> fields() const override { return {TraceParent, TraceStateField}; }
  void inject(const SpanContext& context, TextMapCarrier& carrier, TextMapSetter& setter) const override;
  std::optional<SpanContext> extract(const TextMapCarrier& carrier, TextMapGetter& getter) const override;

  // The parts of the two headers on their own.
  static std::optional<SpanContext> parseTraceParent(std::string_view header);
  static std::optional<TraceState> parseTraceState(std::string_view header);
};

// W3C Baggage: the "baggage" header, a list of key=value members (values percent-encoded,
// properties after ";" kept as the entry's metadata). A member that breaks the format is
// dropped and its neighbours kept; a "%" that starts no full escape stays a "%", and decoded
// octets that are not UTF-8 become U+FFFD. A header over 8192 bytes or 180 members is ignored
// as a whole; writing stops before a member that would take it over those limits, and writes
// an entry's metadata only when it is valid (baggage::isValidMetadata).
class W3CBaggagePropagator final : public BaggagePropagator {
 public:
  static constexpr const char* Header = "baggage";
  static constexpr std::size_t MaxBytes = 8192;
  static constexpr std::size_t MaxMembers = 180;

  std::set<std::string> fields() const override { return {Header}; }
  void inject(const Baggage& baggage, TextMapCarrier& carrier, TextMapSetter& setter) const override;
  std::shared_ptr<const Baggage> extract(const TextMapCarrier& carrier, TextMapGetter& getter) const override;

  static std::optional<Baggage> parse(std::string_view header);
  static std::string format(const Baggage& baggage);
};

// Several span-context propagators as one: each injects in turn; on extraction the last one
// that finds a context wins.
class MultiTextMapPropagator final : public TextMapPropagator {
 public:
  explicit MultiTextMapPropagator(std::vector<std::shared_ptr<const TextMapPropagator>> propagators)
      : propagators_(std::move(propagators)) {}
  std::set<std::string> fields() const override;
  void inject(const SpanContext& context, TextMapCarrier& carrier, TextMapSetter& setter) const override;
  std::optional<SpanContext> extract(const TextMapCarrier& carrier, TextMapGetter& getter) const override;

  const std::vector<std::shared_ptr<const TextMapPropagator>>& propagators() const { return propagators_; }

 private:
  std::vector<std::shared_ptr<const TextMapPropagator>> propagators_;
};

// The propagators of a process: one for span contexts, one for baggage.
struct ContextPropagators {
  std::shared_ptr<const TextMapPropagator> textMapPropagator;
  std::shared_ptr<const BaggagePropagator> baggagePropagator;
};

}  // namespace ztk::platform::otel
