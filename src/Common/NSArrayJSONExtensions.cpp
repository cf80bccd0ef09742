#include "Common/NSArrayJSONExtensions.h"

#include "Model/ChannelProfile.h"
#include "Model/LSIChannelProfile.h"

namespace ztk::detail {

std::optional<CookieList> fromJSONObjectForCookieDTO(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  CookieList cookies;
  for (const auto& element : value) {
    if (auto cookie = CookieDTO::loadFromDictionarySnakeCase(element)) cookies.push_back(std::move(cookie));
  }
  return cookies;
}

Json toJSONObjectForCookieDTO(const CookieList& cookies) {
  Json out = Json::array();
  for (const auto& cookie : cookies) out.push_back(cookie ? cookie->toDictionarySnakeCase() : Json(nullptr));
  return out;
}

std::optional<std::vector<platform::HttpCookiePtr>> fromCookieDTOForNSHTTPCookie(
    const std::optional<CookieList>& cookies) {
  if (!cookies) return std::nullopt;
  std::vector<platform::HttpCookiePtr> out;
  for (const auto& cookie : *cookies) {
    if (auto platformCookie = cookie ? cookie->toNSHTTPCookie() : nullptr) out.push_back(std::move(platformCookie));
  }
  return out;
}

CookieList toCookieDTOForNSHTTPCookie(const std::vector<platform::HttpCookiePtr>& cookies) {
  CookieList out;
  for (const auto& cookie : cookies) {
    if (auto record = CookieDTO::fromNSHTTPCookie(cookie)) out.push_back(std::move(record));
  }
  return out;
}

CookieContainer toCookieContainerEx(const CookieList& cookies) {
  CookieContainer container;
  for (const auto& cookie : cookies) {
    if (!cookie || !cookie->Domain || cookie->Domain->empty()) continue;
    auto& paths = container[*cookie->Domain];
    if (!cookie->Path || cookie->Path->empty()) continue;
    paths[*cookie->Path].push_back(cookie->toData());
  }
  return container;
}

std::vector<std::shared_ptr<ChannelProfile>> toChannelProfileForLSIChannelProfile(
    const std::vector<std::shared_ptr<LSIChannelProfile>>& profiles) {
  std::vector<std::shared_ptr<ChannelProfile>> out;
  for (const auto& profile : profiles) {
    if (auto converted = profile ? profile->toChannelProfile() : nullptr) out.push_back(std::move(converted));
  }
  return out;
}

}  // namespace ztk::detail
