#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Otel/AttributeValue.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// One attribute value as it crosses the telemetry bridge: the value of every attribute
// dictionary and of log bodies. Immutable; made by the factories or handed out by other
// bridge objects.
class OtelAttributeValue {
 public:
  explicit OtelAttributeValue(platform::otel::AttributeValue value) : attributeValue_(std::move(value)) {}

  // A text value; none gives the empty text.
  static OtelAttributeValue string(const std::optional<std::string>& value);
  static OtelAttributeValue boolValue(bool value);
  static OtelAttributeValue intValue(std::int64_t value);
  static OtelAttributeValue doubleValue(double value);
  static OtelAttributeValue stringArray(std::vector<std::string> values);
  static OtelAttributeValue intArray(std::vector<std::int64_t> values);
  static OtelAttributeValue doubleArray(std::vector<double> values);

  // The value as text: texts as they are, "true"/"false", decimal integers, the shortest
  // text that reads back as the same double (an integral double keeps ".0"), arrays in
  // brackets with ", " between elements and texts quoted and escaped.
  std::string description() const;

  const platform::otel::AttributeValue& value() const { return attributeValue_; }
  bool operator==(const OtelAttributeValue& other) const { return attributeValue_ == other.attributeValue_; }

 private:
  platform::otel::AttributeValue attributeValue_;
};

using OtelAttributes = std::map<std::string, OtelAttributeValue>;

// The attributes' held values, and new bridge values for held attributes.
platform::otel::Attributes toPlatformAttributes(const OtelAttributes& attributes);
OtelAttributes fromPlatformAttributes(const platform::otel::Attributes& attributes);

// A value of arbitrary kind handed to the bridge's generic setters, in the role the
// platform's objects play there: a text, the platform's boolean, a number that remembers
// the type it was made from, or anything else (which the setters skip).
class OtelGenericValue {
 public:
  enum class NumberType { Char, Bool, Integer, Unsigned, Float, Double };

  OtelGenericValue() = default;  // a value of another kind
  OtelGenericValue(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  OtelGenericValue(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}

  // The platform's boolean (what JSON true and false read as).
  static OtelGenericValue boolean(bool value);
  // A number object made from a C++ arithmetic value, keeping its type: char types and bool
  // as the char and bool types, floating types as float or double, other integers as signed
  // or unsigned 64-bit.
  template <class T>
  requires std::is_arithmetic_v<T>
  static OtelGenericValue number(T value) {
    if constexpr (std::is_same_v<T, bool>)
      return numberOf(NumberType::Bool, value ? 1 : 0, 0, 0);
    else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
      return numberOf(NumberType::Char, static_cast<std::int64_t>(value), 0, 0);
    else if constexpr (std::is_same_v<T, float>)
      return numberOf(NumberType::Float, 0, 0, static_cast<double>(value));
    else if constexpr (std::is_floating_point_v<T>)
      return numberOf(NumberType::Double, 0, 0, static_cast<double>(value));
    else if constexpr (std::is_signed_v<T>)
      return numberOf(NumberType::Integer, static_cast<std::int64_t>(value), 0, 0);
    else
      return numberOf(NumberType::Unsigned, 0, static_cast<std::uint64_t>(value), 0);
  }
  // A JSON value: texts, booleans and numbers (integers, unsigned integers, doubles) as
  // above; objects, arrays and null are of another kind.
  static OtelGenericValue fromJson(const Json& value);

  // The rule of spans, span builders and span events: text; the platform boolean as a
  // boolean; float and double numbers as doubles; char and bool numbers as booleans (true
  // when non-zero); other numbers as signed 64-bit integers. None for anything else, and for
  // an unsigned number beyond the signed 64-bit range.
  std::optional<platform::otel::AttributeValue> toSpanAttribute() const;
  // The rule of log records: as for spans, except that char and bool numbers that are not
  // the platform boolean become integers holding their value.
  std::optional<platform::otel::AttributeValue> toLogAttribute() const;

 private:
  enum class Kind { Other, Text, Boolean, Number };
  static OtelGenericValue numberOf(NumberType type, std::int64_t i, std::uint64_t u, double d);

  Kind kind_ = Kind::Other;
  std::string text_;
  bool boolean_ = false;
  NumberType type_ = NumberType::Integer;
  std::int64_t int_ = 0;
  std::uint64_t unsigned_ = 0;
  double double_ = 0;
};

// Entries in the order the caller enumerates them.
using OtelGenericAttributes = std::vector<std::pair<std::string, OtelGenericValue>>;

// The entries of a JSON object in its enumeration order; empty for anything else.
OtelGenericAttributes genericAttributesFromJson(const Json& object);

}  // namespace ztk::detail
