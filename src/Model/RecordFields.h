#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// A map from text to text as records read it from JSON: a value that was not a text is
// kept as none and written back as JSON null.
using StringMap = std::map<std::string, std::optional<std::string>>;

// The field rules every record reader and writer shares. Readers never throw: a missing
// key, JSON null and a value of another type all give the field's empty value.
namespace record {

// The value under `key` of a JSON object, or null when the key is missing.
const Json* find(const Json& object, std::string_view key);

// The integer value of a JSON number. A JSON boolean is a number too (true is 1), as the
// peers' number type behaves; a fraction is cut toward zero, and a number beyond the
// 64-bit range is held at its nearest end. None for anything that is not a number.
std::optional<std::int64_t> integerValue(const Json& value);

// Text fields: a text, else none (a number is not turned into text).
std::optional<std::string> text(const Json& object, std::string_view key);
// Boolean fields: the truth value of a number (non-zero is true), else false.
bool boolean(const Json& object, std::string_view key);
// Integer fields: the integer value of a number, else 0.
std::int64_t int64(const Json& object, std::string_view key);
// 32-bit fields: the low 32 bits of the integer value as a signed integer, else 0.
std::int32_t int32(const Json& object, std::string_view key);
// Date fields: a text read as wire date text, else none. Unparsable text gives NoDate.
std::optional<Date> date(const Json& object, std::string_view key);
// Enumerated fields: the enumeration's fromObject of the value, JSON null counting as
// missing.
template <class Enum>
std::int64_t enumerated(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return Enum::fromObject(value ? *value : Json(nullptr));
}

// A nested record: an object read with T::loadFromDictionary, else null.
template <class T>
std::shared_ptr<T> nested(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? T::loadFromDictionary(*value) : nullptr;
}

// A list of records: the elements of an array that read as records, in order; none when
// the value is not an array.
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> list(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::shared_ptr<T>> out;
  for (const auto& element : *value) {
    if (auto item = T::loadFromDictionary(element)) out.push_back(std::move(item));
  }
  return out;
}

// A map from text to text: every key of an object, non-text values as none; none unless
// the value is an object.
std::optional<StringMap> stringMap(const Json& value);

// Writers: none as JSON null.
Json write(const std::optional<std::string>& text);
Json write(const std::optional<Date>& date);
Json write(const std::optional<StringMap>& map);
Json write(const std::optional<std::vector<std::string>>& texts);
template <class T>
Json write(const std::shared_ptr<T>& nestedRecord) {
  return nestedRecord ? nestedRecord->toDictionary() : Json(nullptr);
}
template <class T>
Json write(const std::optional<std::vector<std::shared_ptr<T>>>& records) {
  if (!records) return nullptr;
  Json out = Json::array();
  for (const auto& item : *records) out.push_back(write(item));
  return out;
}

}  // namespace record
}  // namespace ztk::detail
