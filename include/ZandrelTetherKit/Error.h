#pragma once

#include <any>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// Extra facts an error or exception carries, by key. Values are texts, numbers, booleans,
// Json values, other errors (ErrorPtr) or result objects a caller knows the type of.
// An Error stores what a caller naturally writes in its own kinds: a string literal (or any
// const char*) as std::string, an integer of any width as std::int64_t (an unsigned one
// above its range as std::uint64_t); so {{LocalizedDescriptionKey, "text"}} is text.
using UserInfo = std::map<std::string, std::any>;

// The user-info key of an error's description, of why it happened (a sentence, std::string,
// where the SDK knows more than its description says), and of the error that caused it.
inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* LocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// An error value: a domain, a code within it and user info. Completion handlers receive it
// last, as an ErrorPtr that is null on success.
class ZTK_EXPORT Error {
 public:
  Error(std::string domain, std::int64_t code, UserInfo userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(normalizeUserInfo(std::move(userInfo))) {}

  static ErrorPtr make(std::string domain, std::int64_t code, UserInfo userInfo = {}) {
    return std::make_shared<const Error>(std::move(domain), code, std::move(userInfo));
  }

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const UserInfo& userInfo() const { return userInfo_; }

  // The text under LocalizedDescriptionKey, or a generic text naming domain and code.
  std::string localizedDescription() const {
    if (auto it = userInfo_.find(LocalizedDescriptionKey); it != userInfo_.end()) {
      if (const auto* text = std::any_cast<std::string>(&it->second)) return *text;
    }
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
  }

  // A user-info value as T, or none when the key is missing or holds another kind. Texts
  // are std::string; any integer type T finds a stored integer that fits in it; other
  // types must match the stored type exactly.
  template <class T>
  std::optional<T> userInfoValue(const std::string& key) const {
    auto it = userInfo_.find(key);
    if (it == userInfo_.end()) return std::nullopt;
    if constexpr (isIntegerKind<T>) {
      if (const auto* value = std::any_cast<std::int64_t>(&it->second)) return narrowed<T>(*value);
      if (const auto* value = std::any_cast<std::uint64_t>(&it->second)) return narrowed<T>(*value);
      return std::nullopt;
    } else {
      const auto* value = std::any_cast<T>(&it->second);
      return value ? std::optional<T>(*value) : std::nullopt;
    }
  }

  // The user info as an Error keeps it: texts given as character pointers become
  // std::string (a null pointer drops the entry), integers become std::int64_t (or
  // std::uint64_t above its range); everything else is kept as given.
  static UserInfo normalizeUserInfo(UserInfo userInfo) {
    for (auto it = userInfo.begin(); it != userInfo.end();) {
      std::any& value = it->second;
      if (const auto* text = std::any_cast<const char*>(&value)) {
        if (!*text) {
          it = userInfo.erase(it);
          continue;
        }
        value = std::string(*text);
      } else if (const auto* mutableText = std::any_cast<char*>(&value)) {
        if (!*mutableText) {
          it = userInfo.erase(it);
          continue;
        }
        value = std::string(*mutableText);
      } else {
        widenInteger<short, int, long, long long, unsigned short, unsigned int, unsigned long, unsigned long long>(
            value);
      }
      ++it;
    }
    return userInfo;
  }

 private:
  // The integer types found by an integer lookup (booleans and character types are not).
  template <class T>
  static constexpr bool isIntegerKind =
      std::is_same_v<T, short> || std::is_same_v<T, int> || std::is_same_v<T, long> || std::is_same_v<T, long long> ||
      std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long> ||
      std::is_same_v<T, unsigned long long>;

  template <class T, class V>
  static std::optional<T> narrowed(V value) {
    if (std::cmp_less(value, std::numeric_limits<T>::min()) || std::cmp_greater(value, std::numeric_limits<T>::max()))
      return std::nullopt;
    return static_cast<T>(value);
  }

  // Replaces an integer of one of the listed types by its std::int64_t (or std::uint64_t).
  template <class... Integers>
  static void widenInteger(std::any& value) {
    (void)(widenOne<Integers>(value) || ...);
  }
  template <class I>
  static bool widenOne(std::any& value) {
    const auto* integer = std::any_cast<I>(&value);
    if (!integer) return false;
    if (std::cmp_less_equal(*integer, std::numeric_limits<std::int64_t>::max())) {
      value = static_cast<std::int64_t>(*integer);
    } else {
      value = static_cast<std::uint64_t>(*integer);
    }
    return true;
  }

  std::string domain_;
  std::int64_t code_;
  UserInfo userInfo_;
};

}  // namespace ztk
