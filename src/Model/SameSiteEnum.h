#pragma once

#include <optional>

#include "Model/EnumClass.h"
#include "Platform/Net/HttpCookiePolicy.h"

namespace ztk::detail {

// The same-site attribute of a cookie record, with the conversions to and from the policy
// of a platform cookie. The platform knows only Lax and Strict: "None" and "Unspecified"
// both leave the platform cookie without a policy.
class SameSiteEnum : public EnumClass<SameSiteEnum> {
 public:
  enum class Value : std::int64_t { Unspecified = -1, None = 0, Lax = 1, Strict = 2 };
  static constexpr Value defaultMember = Value::Unspecified;
  static constexpr EnumMember<Value> members[] = {
      {Value::Unspecified, "Unspecified"}, {Value::None, "None"}, {Value::Lax, "Lax"}, {Value::Strict, "Strict"}};

  // What the cookie writers put under the record's same-site key: the member's text.
  static std::string toObject(std::int64_t value) { return toString(value); }

  // Lax gives 1, Strict 2, no policy -1. No platform policy maps to 0 ("None").
  static std::int64_t fromNSHTTPCookieStringPolicy(std::optional<platform::HttpCookieSameSitePolicy> policy);
  // 1 gives Lax, 2 Strict, every other value no policy.
  static std::optional<platform::HttpCookieSameSitePolicy> toNSHTTPCookieStringPolicy(std::int64_t value);
};

}  // namespace ztk::detail
