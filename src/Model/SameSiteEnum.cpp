#include "Model/SameSiteEnum.h"

namespace ztk::detail {

using platform::HttpCookieSameSitePolicy;

std::int64_t SameSiteEnum::fromNSHTTPCookieStringPolicy(std::optional<HttpCookieSameSitePolicy> policy) {
  if (policy == HttpCookieSameSitePolicy::Lax) return static_cast<std::int64_t>(Value::Lax);
  if (policy == HttpCookieSameSitePolicy::Strict) return static_cast<std::int64_t>(Value::Strict);
  return static_cast<std::int64_t>(Value::Unspecified);
}

std::optional<HttpCookieSameSitePolicy> SameSiteEnum::toNSHTTPCookieStringPolicy(std::int64_t value) {
  if (value == static_cast<std::int64_t>(Value::Lax)) return HttpCookieSameSitePolicy::Lax;
  if (value == static_cast<std::int64_t>(Value::Strict)) return HttpCookieSameSitePolicy::Strict;
  return std::nullopt;
}

}  // namespace ztk::detail
