#pragma once

#include <array>
#include <cstddef>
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

// The keys a record reads, listed in ascending byte order (the order of a JSON object's
// members), so that one walk over an object finds them all. `index` names a key's place at
// compile time: a key the table does not hold does not compile.
template <std::size_t N>
struct Keys {
  std::array<std::string_view, N> names;

  consteval explicit Keys(const std::array<std::string_view, N>& sorted) : names(sorted) {
    for (std::size_t i = 1; i < N; ++i) {
      if (!(names[i - 1] < names[i])) throw "record keys must be listed in ascending order";
    }
  }
  consteval std::size_t index(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == key) return i;
    }
    throw "not a key of this record";
  }
};

// The byte order of two keys (as std::string compares them), inline for the short keys of
// records.
constexpr int compareKeys(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// For each key, its value in the JSON object, or null when the key is missing or the value
// is not an object. Each key is matched exactly, as find() does, in one walk over both lists.
template <std::size_t N>
std::array<const Json*, N> findAll(const Json& object, const Keys<N>& keys) {
  std::array<const Json*, N> values{};
  if (!object.is_object()) return values;
  const auto& members = object.get_ref<const Json::object_t&>();
  auto member = members.begin();
  std::size_t k = 0;
  while (member != members.end() && k < N) {
    const int order = compareKeys(member->first, keys.names[k]);
    if (order == 0) {
      values[k++] = &member->second;
      ++member;
    } else if (order < 0) {
      ++member;
    } else {
      ++k;
    }
  }
  return values;
}

// The integer value of a JSON number. A JSON boolean is a number too (true is 1), as the
// peers' number type behaves; a fraction is cut toward zero, and a number beyond the
// 64-bit range is held at its nearest end. None for anything that is not a number.
std::optional<std::int64_t> integerValue(const Json& value);

// Each field reader comes in two forms: one that looks the key up in the object, and one
// that takes the value already found (null for a missing key), as findAll() gives it.

// Text fields: a text, else none (a number is not turned into text).
std::optional<std::string> text(const Json* value);
std::optional<std::string> text(const Json& object, std::string_view key);
// Boolean fields: the truth value of a number (non-zero is true), else false.
bool boolean(const Json* value);
bool boolean(const Json& object, std::string_view key);
// Flags that guard access (a PIN, a kids profile): a value that is not a clear false (the
// false boolean, or a number that is zero) reads as set, JSON null and a text such as "true"
// among them, so that a flag the reader cannot make out never opens what it guards. A
// missing key reads as not set, as for every field: records and scripts leave such flags out
// for an ordinary profile.
bool guardFlag(const Json* value);
bool guardFlag(const Json& object, std::string_view key);
// Integer fields: the integer value of a number, else 0.
std::int64_t int64(const Json* value);
std::int64_t int64(const Json& object, std::string_view key);
// 32-bit fields: the low 32 bits of the integer value as a signed integer, else 0.
std::int32_t int32(const Json* value);
std::int32_t int32(const Json& object, std::string_view key);
// Date fields: a text read as wire date text, else none. Unparsable text gives NoDate.
std::optional<Date> date(const Json* value);
std::optional<Date> date(const Json& object, std::string_view key);
// Enumerated fields: the enumeration's fromObject of the value, JSON null counting as
// missing.
template <class Enum>
std::int64_t enumerated(const Json* value) {
  static const Json null(nullptr);
  return Enum::fromObject(value ? *value : null);
}
template <class Enum>
std::int64_t enumerated(const Json& object, std::string_view key) {
  return enumerated<Enum>(find(object, key));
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
std::optional<std::vector<std::shared_ptr<T>>> list(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::shared_ptr<T>> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (auto item = T::loadFromDictionary(element)) out.push_back(std::move(item));
  }
  return out;
}
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> list(const Json& object, std::string_view key) {
  return list<T>(find(object, key));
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
