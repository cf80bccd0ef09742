#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

class AttributeValue;

// Attributes of a resource, span, event, link, scope or log record, ordered by key.
using Attributes = std::map<std::string, AttributeValue>;

// One attribute value of the OpenTelemetry data model: a text, a boolean, a signed 64-bit
// integer, a double, an array of one of those four, an array of values of any kind, or a
// key-value list. Values are immutable; the nested kinds share their contents. Texts are kept
// as well-formed UTF-8 (what OTLP requires): ill-formed sequences become U+FFFD when the value
// is made, and so do those of the keys of a key-value list.
class AttributeValue {
 public:
  enum class Kind { String, Bool, Int, Double, StringArray, BoolArray, IntArray, DoubleArray, Array, KeyValueList };

  AttributeValue() : value_(std::string()) {}
  AttributeValue(std::string value) : value_(utf8::repaired(std::move(value))) {}
  AttributeValue(const char* value) : value_(utf8::repaired(value ? value : "")) {}
  AttributeValue(bool value) : value_(value) {}
  AttributeValue(std::int64_t value) : value_(value) {}
  AttributeValue(int value) : value_(static_cast<std::int64_t>(value)) {}
  AttributeValue(double value) : value_(value) {}
  AttributeValue(std::vector<std::string> values);
  AttributeValue(std::vector<bool> values) : value_(std::move(values)) {}
  AttributeValue(std::vector<std::int64_t> values) : value_(std::move(values)) {}
  AttributeValue(std::vector<double> values) : value_(std::move(values)) {}
  static AttributeValue array(std::vector<AttributeValue> values);
  static AttributeValue keyValueList(Attributes values);

  Kind kind() const { return static_cast<Kind>(value_.index()); }

  // Readers of one kind; each throws std::bad_variant_access for a value of another kind.
  const std::string& asString() const { return std::get<std::string>(value_); }
  bool asBool() const { return std::get<bool>(value_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(value_); }
  double asDouble() const { return std::get<double>(value_); }
  const std::vector<std::string>& asStringArray() const { return std::get<std::vector<std::string>>(value_); }
  const std::vector<bool>& asBoolArray() const { return std::get<std::vector<bool>>(value_); }
  const std::vector<std::int64_t>& asIntArray() const { return std::get<std::vector<std::int64_t>>(value_); }
  const std::vector<double>& asDoubleArray() const { return std::get<std::vector<double>>(value_); }
  const std::vector<AttributeValue>& asArray() const;
  const Attributes& asKeyValueList() const;

  bool operator==(const AttributeValue& other) const;

 private:
  using Array = std::shared_ptr<const std::vector<AttributeValue>>;
  using List = std::shared_ptr<const Attributes>;
  std::variant<std::string, bool, std::int64_t, double, std::vector<std::string>, std::vector<bool>,
               std::vector<std::int64_t>, std::vector<double>, Array, List>
      value_;
};

}  // namespace ztk::platform::otel
