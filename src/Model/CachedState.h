#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

class ProviderCredentialsCachedState;

// A login's cached state as page scripts see it: snake_case cookies and extra values.
class CachedState {
 public:
  std::optional<std::vector<std::shared_ptr<CookieDTO>>> Cookies;  // "cookies"
  std::optional<StringMap> Extra;                                  // "extra"

  CachedState() = default;
  CachedState(std::optional<std::vector<std::shared_ptr<CookieDTO>>> cookies, std::optional<StringMap> extra)
      : Cookies(std::move(cookies)), Extra(std::move(extra)) {}

  static std::shared_ptr<CachedState> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;

  // The stored form: the cookies as a container (cookies without a domain are lost).
  std::shared_ptr<ProviderCredentialsCachedState> toProviderCredentialsCachedState() const;
};

}  // namespace ztk::detail
