#include "Model/ProviderCredentialsCachedState.h"

#include "Common/NSDictionaryJSONExtensions.h"
#include "Model/CachedState.h"

namespace ztk::detail {

std::shared_ptr<ProviderCredentialsCachedState> ProviderCredentialsCachedState::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto state = std::make_shared<ProviderCredentialsCachedState>();
  if (const Json* cookies = record::find(d, "Cookies"); cookies && cookies->is_object()) {
    state->Cookies.emplace();
    for (const auto& [domain, paths] : cookies->items()) {
      if (!paths.is_object()) continue;
      auto& byPath = (*state->Cookies)[domain];
      for (const auto& [path, texts] : paths.items()) {
        if (!texts.is_array()) continue;
        auto& list = byPath[path];
        for (const auto& text : texts) {
          if (text.is_string()) list.push_back(text.get<std::string>());
        }
      }
    }
  }
  if (const Json* extra = record::find(d, "Extra")) state->Extra = fromJSONObjectForNSStringToNSString(*extra);
  return state;
}

Json ProviderCredentialsCachedState::toDictionary() const {
  return Json{{"Cookies", Cookies ? Json(*Cookies) : Json(nullptr)}, {"Extra", record::write(Extra)}};
}

std::shared_ptr<CachedState> ProviderCredentialsCachedState::toCachedState() const {
  return std::make_shared<CachedState>(
      Cookies ? std::optional<std::vector<std::shared_ptr<CookieDTO>>>(toCookiesArray(*Cookies)) : std::nullopt, Extra);
}

}  // namespace ztk::detail
