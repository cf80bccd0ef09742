#include "OtelBridge/OtelAttributeValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ztk::detail {

namespace {

using platform::otel::AttributeValue;

std::string doubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

template <class T, class F>
std::string bracketed(const std::vector<T>& values, F element) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += element(values[i]);
  }
  return out + "]";
}

std::string describe(const AttributeValue& value, bool quoteText) {
  using Kind = AttributeValue::Kind;
  switch (value.kind()) {
    case Kind::String:
      return quoteText ? quoted(value.asString()) : value.asString();
    case Kind::Bool:
      return value.asBool() ? "true" : "false";
    case Kind::Int:
      return std::to_string(value.asInt());
    case Kind::Double:
      return doubleText(value.asDouble());
    case Kind::StringArray:
      return bracketed(value.asStringArray(), quoted);
    case Kind::BoolArray: {
      const auto& bools = value.asBoolArray();
      return bracketed(std::vector<bool>(bools.begin(), bools.end()),
                       [](bool b) { return std::string(b ? "true" : "false"); });
    }
    case Kind::IntArray:
      return bracketed(value.asIntArray(), [](std::int64_t i) { return std::to_string(i); });
    case Kind::DoubleArray:
      return bracketed(value.asDoubleArray(), doubleText);
    case Kind::Array:
      return bracketed(value.asArray(), [](const AttributeValue& v) { return describe(v, true); });
    case Kind::KeyValueList: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.asKeyValueList()) {
        if (!first) out += ", ";
        first = false;
        out += quoted(key) + ": " + describe(item, true);
      }
      return out + "}";
    }
  }
  return {};
}

}  // namespace

OtelAttributeValue OtelAttributeValue::string(const std::optional<std::string>& value) {
  return OtelAttributeValue(AttributeValue(value.value_or(std::string())));
}
OtelAttributeValue OtelAttributeValue::boolValue(bool value) { return OtelAttributeValue(AttributeValue(value)); }
OtelAttributeValue OtelAttributeValue::intValue(std::int64_t value) {
  return OtelAttributeValue(AttributeValue(value));
}
OtelAttributeValue OtelAttributeValue::doubleValue(double value) { return OtelAttributeValue(AttributeValue(value)); }
OtelAttributeValue OtelAttributeValue::stringArray(std::vector<std::string> values) {
  return OtelAttributeValue(AttributeValue(std::move(values)));
}
OtelAttributeValue OtelAttributeValue::intArray(std::vector<std::int64_t> values) {
  return OtelAttributeValue(AttributeValue(std::move(values)));
}
OtelAttributeValue OtelAttributeValue::doubleArray(std::vector<double> values) {
  return OtelAttributeValue(AttributeValue(std::move(values)));
}

std::string OtelAttributeValue::description() const { return describe(attributeValue_, false); }

platform::otel::Attributes toPlatformAttributes(const OtelAttributes& attributes) {
  platform::otel::Attributes out;
  for (const auto& [key, value] : attributes) out.emplace(key, value.value());
  return out;
}

OtelAttributes fromPlatformAttributes(const platform::otel::Attributes& attributes) {
  OtelAttributes out;
  for (const auto& [key, value] : attributes) out.emplace(key, OtelAttributeValue(value));
  return out;
}

OtelGenericValue OtelGenericValue::boolean(bool value) {
  OtelGenericValue v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = value;
  return v;
}

OtelGenericValue OtelGenericValue::numberOf(NumberType type, std::int64_t i, std::uint64_t u, double d) {
  OtelGenericValue v;
  v.kind_ = Kind::Number;
  v.type_ = type;
  v.int_ = i;
  v.unsigned_ = u;
  v.double_ = d;
  return v;
}

OtelGenericValue OtelGenericValue::fromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return OtelGenericValue(value.get<std::string>());
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return number(value.get<double>());
    default:
      return {};
  }
}

namespace {

std::optional<AttributeValue> integerOf(std::int64_t i, std::uint64_t u, OtelGenericValue::NumberType type) {
  if (type != OtelGenericValue::NumberType::Unsigned) return AttributeValue(i);
  if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return AttributeValue(static_cast<std::int64_t>(u));
}

}  // namespace

std::optional<AttributeValue> OtelGenericValue::toSpanAttribute() const {
  switch (kind_) {
    case Kind::Text:
      return AttributeValue(text_);
    case Kind::Boolean:
      return AttributeValue(boolean_);
    case Kind::Number:
      switch (type_) {
        case NumberType::Float:
        case NumberType::Double:
          return AttributeValue(double_);
        case NumberType::Char:
        case NumberType::Bool:
          return AttributeValue(int_ != 0);
        default:
          return integerOf(int_, unsigned_, type_);
      }
    case Kind::Other:
      break;
  }
  return std::nullopt;
}

std::optional<AttributeValue> OtelGenericValue::toLogAttribute() const {
  if (kind_ == Kind::Number && (type_ == NumberType::Char || type_ == NumberType::Bool)) return AttributeValue(int_);
  return toSpanAttribute();
}

OtelGenericAttributes genericAttributesFromJson(const Json& object) {
  OtelGenericAttributes out;
  if (!object.is_object()) return out;
  for (const auto& [key, value] : object.items()) out.emplace_back(key, OtelGenericValue::fromJson(value));
  return out;
}

}  // namespace ztk::detail
