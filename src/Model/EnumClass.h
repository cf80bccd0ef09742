#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// One member of an enumeration: its integer and its exact wire text.
template <class Value>
struct EnumMember {
  Value value;
  std::string_view text;
};

// How fromObject reads a JSON value: a text or a number, or only a text.
enum class EnumReading { TextOrNumber, TextOnly };

// Reads a JSON number the way enumerated fields take it: booleans are numbers (true is 1),
// a fraction is cut to its integer part, and the result is the low 32 bits as a signed
// integer. None for anything that is not a number.
std::optional<std::int64_t> enumNumberFromJson(const Json& value);

// The shared pattern of every enumeration class. A class derives from EnumClass<Itself>
// and gives:
//   enum class Value : std::int64_t { ... };
//   static constexpr Value defaultMember = ...;
//   static constexpr EnumMember<Value> members[] = { ... };
// Texts compare exactly (case-sensitive, no trimming). Nothing here fails: unknown input
// gives the default member, except that fromObject keeps an unknown number as it is, so
// a record written back does not lose what the peer sent. The two lookup maps are built
// once, on first use, under the thread-safe initialisation of function-local statics.
template <class Derived, EnumReading Reading = EnumReading::TextOrNumber>
class EnumClass {
 public:
  // The member's text; the default member's text for a value outside the table.
  static std::string toString(std::int64_t value) {
    const auto& byValue = maps().byValue;
    if (auto it = byValue.find(value); it != byValue.end()) return std::string(it->second);
    return std::string(byValue.at(defaultValue()));
  }

  template <class V>
  requires std::is_same_v<V, typename Derived::Value>
  static std::string toString(V value) { return toString(static_cast<std::int64_t>(value)); }

  // The value of the member with exactly this text; the default value otherwise.
  static std::int64_t fromString(const std::optional<std::string>& text) {
    return text ? fromText(*text) : defaultValue();
  }

  // A field as a peer may send it: a text through fromString, a number (booleans
  // included) kept as its 32-bit value, anything else the default value. The text-only
  // classes take texts alone.
  static std::int64_t fromObject(const Json& value) {
    if (value.is_string()) return fromText(value.get_ref<const std::string&>());
    if constexpr (Reading == EnumReading::TextOrNumber) {
      if (auto number = enumNumberFromJson(value)) return *number;
    }
    return defaultValue();
  }

  static constexpr std::int64_t defaultValue() { return static_cast<std::int64_t>(Derived::defaultMember); }

 private:
  static std::int64_t fromText(std::string_view text) {
    const auto& byText = maps().byText;
    auto it = byText.find(text);
    return it == byText.end() ? defaultValue() : it->second;
  }

  struct Maps {
    std::unordered_map<std::int64_t, std::string_view> byValue;
    std::unordered_map<std::string_view, std::int64_t> byText;
  };

  static const Maps& maps() {
    static const Maps built = [] {
      Maps m;
      for (const auto& member : Derived::members) {
        m.byValue.emplace(static_cast<std::int64_t>(member.value), member.text);
        m.byText.emplace(member.text, static_cast<std::int64_t>(member.value));
      }
      return m;
    }();
    return built;
  }
};

}  // namespace ztk::detail
