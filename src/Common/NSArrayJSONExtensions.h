#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Model/CookieDTO.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

class ChannelProfile;
class LSIChannelProfile;

using CookieList = std::vector<std::shared_ptr<CookieDTO>>;

// Cookies of a JSON array of snake_case objects, elements that are not objects left out;
// none unless an array.
std::optional<CookieList> fromJSONObjectForCookieDTO(const Json& value);
// The snake_case objects of the cookies, in order.
Json toJSONObjectForCookieDTO(const CookieList& cookies);
// The platform cookies of the records, refused ones left out; none for none.
std::optional<std::vector<platform::HttpCookiePtr>> fromCookieDTOForNSHTTPCookie(
    const std::optional<CookieList>& cookies);
// The records of platform cookies, in order.
CookieList toCookieDTOForNSHTTPCookie(const std::vector<platform::HttpCookiePtr>& cookies);
// The cookie container of the cookies: cookies without a domain are left out; a cookie
// without a path leaves its domain's map as it is (empty when nothing else fills it).
CookieContainer toCookieContainerEx(const CookieList& cookies);
// SDK profiles of script profiles, in order, null results left out.
std::vector<std::shared_ptr<ChannelProfile>> toChannelProfileForLSIChannelProfile(
    const std::vector<std::shared_ptr<LSIChannelProfile>>& profiles);

}  // namespace ztk::detail
