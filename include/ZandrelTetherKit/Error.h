#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// Extra facts an error or exception carries, by key. Values are texts, numbers, booleans,
// Json values, other errors (ErrorPtr) or result objects a caller knows the type of.
using UserInfo = std::map<std::string, std::any>;

// The user-info key of an error's description, and of the error that caused it.
inline constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* UnderlyingErrorKey = "NSUnderlyingError";

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// An error value: a domain, a code within it and user info. Completion handlers receive it
// last, as an ErrorPtr that is null on success.
class ZTK_EXPORT Error {
 public:
  Error(std::string domain, std::int64_t code, UserInfo userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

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

  // A user-info value of type T, or null when the key is missing or holds another type.
  template <class T>
  const T* userInfoValue(const std::string& key) const {
    auto it = userInfo_.find(key);
    return it == userInfo_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  std::string domain_;
  std::int64_t code_;
  UserInfo userInfo_;
};

}  // namespace ztk
