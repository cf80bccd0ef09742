// Cookie property maps, as page scripts and stored states hand them over, given as a JSON
// object (a float is a date in seconds since 1970, an array [n] a same-site policy), and the
// cookie records' JSON objects and cookie containers: each cookie made goes through every
// form a cookie travels in, and the jar and the shared store take it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "Common/JsonConvert.h"
#include "Common/NSArrayJSONExtensions.h"
#include "Common/NSDictionaryJSONExtensions.h"
#include "FuzzInput.h"
#include "Model/CookieDTO.h"
#include "Platform/Net/HttpCookie.h"
#include "Platform/Net/HttpCookieStorage.h"
#include "Services/HttpClient/CookieStorage.h"

using namespace ztk;
using platform::HttpCookiePropertyValue;

namespace {

HttpCookiePropertyValue propertyOf(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    // Any date the clock can hold, from 1678 to 2261.
    const double seconds = std::clamp(value.get<double>(), -9.2e9, 9.2e9);
    return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
  }
  if (value.is_array() && value.size() == 1 && value[0].is_number_integer()) {
    return value[0].get<std::int64_t>() % 2 == 0 ? platform::HttpCookieSameSitePolicy::Lax
                                                 : platform::HttpCookieSameSitePolicy::Strict;
  }
  return std::monostate{};
}

void travel(const platform::HttpCookiePtr& cookie) {
  if (!cookie) return;
  auto record = detail::CookieDTO::fromNSHTTPCookie(cookie);
  fuzz::require(record != nullptr);
  fuzz::require(detail::CookieDTO::loadFromDictionary(record->toDictionary()) != nullptr);
  fuzz::require(detail::CookieDTO::loadFromDictionarySnakeCase(record->toDictionarySnakeCase()) != nullptr);
  (void)detail::CookieDTO::fromData(record->toData());
  (void)record->toNSHTTPCookie();
  platform::InMemoryHttpCookieStorage shared;
  detail::CookieStorage jar;
  shared.setCookie(cookie);
  jar.setCookie(cookie);
  if (auto url = platform::Url::parse("https://" + cookie->domain() + cookie->path())) {
    (void)shared.cookiesForURL(*url);
    (void)jar.cookiesForURL(*url);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = detail::JsonConvert::deserializeFromData(std::span(data, size));
  if (!value) return 0;
  if (value->is_object()) {
    platform::HttpCookieProperties properties;
    for (const auto& entry : value->items()) properties[entry.key()] = propertyOf(entry.value());
    travel(platform::HttpCookie::make(properties));
    for (auto* read : {&detail::CookieDTO::loadFromDictionary, &detail::CookieDTO::loadFromDictionarySnakeCase}) {
      if (auto record = read(*value)) {
        travel(record->toNSHTTPCookie());
        (void)detail::CookieDTO::fromData(record->toData());
      }
    }
    // As a cookie container: domain -> path -> Set-Cookie texts.
    detail::CookieContainer container;
    for (const auto& domain : value->items()) {
      if (!domain.value().is_object()) continue;
      for (const auto& path : domain.value().items()) {
        if (!path.value().is_array()) continue;
        auto& texts = container[domain.key()][path.key()];
        for (const auto& text : path.value()) {
          if (text.is_string()) texts.push_back(text.get<std::string>());
        }
      }
    }
    for (const auto& record : detail::toCookiesArray(container)) travel(record->toNSHTTPCookie());
  }
  if (auto records = detail::fromJSONObjectForCookieDTO(*value)) {
    auto cookies = detail::fromCookieDTOForNSHTTPCookie(*records);
    if (cookies) {
      for (const auto& cookie : *cookies) travel(cookie);
    }
    (void)detail::toCookieContainerEx(*records);
  }
  return 0;
}
