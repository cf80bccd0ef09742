#include "Model/RecordFields.h"

#include <cmath>
#include <limits>

#include "Common/DateTime.h"

namespace ztk::detail::record {

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integerValue(const Json& value) {
  using Limits = std::numeric_limits<std::int64_t>;
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      return number > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isnan(number)) return 0;
      // 2^63 is the first double beyond the range; the lowest value is exactly -2^63.
      if (number >= 9223372036854775808.0) return Limits::max();
      if (number <= -9223372036854775808.0) return Limits::min();
      return static_cast<std::int64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> text(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

std::optional<std::string> text(const Json& object, std::string_view key) { return text(find(object, key)); }

bool boolean(const Json* value) {
  if (!value) return false;
  if (value->is_number_float()) return value->get<double>() != 0.0;
  const auto number = integerValue(*value);
  return number && *number != 0;
}

bool boolean(const Json& object, std::string_view key) { return boolean(find(object, key)); }

bool guardFlag(const Json* value) {
  if (!value) return false;
  return !(value->is_boolean() || value->is_number()) || boolean(value);
}

bool guardFlag(const Json& object, std::string_view key) { return guardFlag(find(object, key)); }

std::int64_t int64(const Json* value) { return value ? integerValue(*value).value_or(0) : 0; }

std::int64_t int64(const Json& object, std::string_view key) { return int64(find(object, key)); }

// The conversion to a narrower signed type keeps the low bits (well defined since C++20).
std::int32_t int32(const Json* value) { return static_cast<std::int32_t>(int64(value)); }

std::int32_t int32(const Json& object, std::string_view key) { return int32(find(object, key)); }

std::optional<Date> date(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return Date{std::chrono::microseconds{DateTime::fromJsonString(text)}};
}

std::optional<Date> date(const Json& object, std::string_view key) { return date(find(object, key)); }

std::optional<StringMap> stringMap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  StringMap out;
  for (const auto& [key, element] : value.items()) {
    out[key] = element.is_string() ? std::optional<std::string>(element.get<std::string>()) : std::nullopt;
  }
  return out;
}

Json write(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json write(const std::optional<Date>& date) { return date ? Json(toJsonString(*date)) : Json(nullptr); }

Json write(const std::optional<StringMap>& map) {
  if (!map) return nullptr;
  Json out = Json::object();
  for (const auto& [key, value] : *map) out[key] = write(value);
  return out;
}

Json write(const std::optional<std::vector<std::string>>& texts) { return texts ? Json(*texts) : Json(nullptr); }

}  // namespace ztk::detail::record
