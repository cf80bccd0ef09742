#include "Common/NSDictionaryJSONExtensions.h"

namespace ztk::detail {

std::optional<StringMap> fromJSONObjectForNSStringToNSString(const Json& value) { return record::stringMap(value); }

CookieList toCookiesArray(const CookieContainer& container) {
  CookieList cookies;
  for (const auto& [domain, paths] : container) {
    for (const auto& [path, texts] : paths) {
      for (const auto& text : texts) {
        if (auto cookie = CookieDTO::fromData(text)) cookies.push_back(std::move(cookie));
      }
    }
  }
  return cookies;
}

}  // namespace ztk::detail
