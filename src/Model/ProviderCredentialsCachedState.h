#pragma once

#include <memory>
#include <optional>

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

class CachedState;

// A login's cached state as it is stored (encrypted) in its credentials: Set-Cookie texts
// by domain and path ("Cookies") and extra values ("Extra").
class ProviderCredentialsCachedState {
 public:
  std::optional<CookieContainer> Cookies;
  std::optional<StringMap> Extra;

  ProviderCredentialsCachedState() = default;
  ProviderCredentialsCachedState(std::optional<CookieContainer> cookies, std::optional<StringMap> extra)
      : Cookies(std::move(cookies)), Extra(std::move(extra)) {}

  static std::shared_ptr<ProviderCredentialsCachedState> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;

  // The script form: the container's cookies as a list.
  std::shared_ptr<CachedState> toCachedState() const;
};

}  // namespace ztk::detail
