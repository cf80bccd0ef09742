#include "Model/CachedState.h"

#include "Common/NSArrayJSONExtensions.h"
#include "Common/NSDictionaryJSONExtensions.h"
#include "Model/ProviderCredentialsCachedState.h"

namespace ztk::detail {

std::shared_ptr<CachedState> CachedState::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto state = std::make_shared<CachedState>();
  if (const Json* cookies = record::find(d, "cookies")) state->Cookies = fromJSONObjectForCookieDTO(*cookies);
  if (const Json* extra = record::find(d, "extra")) state->Extra = fromJSONObjectForNSStringToNSString(*extra);
  return state;
}

Json CachedState::toDictionary() const {
  return Json{{"cookies", Cookies ? toJSONObjectForCookieDTO(*Cookies) : Json(nullptr)},
              {"extra", record::write(Extra)}};
}

std::shared_ptr<ProviderCredentialsCachedState> CachedState::toProviderCredentialsCachedState() const {
  return std::make_shared<ProviderCredentialsCachedState>(
      Cookies ? std::optional<CookieContainer>(toCookieContainerEx(*Cookies)) : std::nullopt, Extra);
}

}  // namespace ztk::detail
