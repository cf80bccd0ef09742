#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "Platform/Net/HttpCookie.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The stored form of a login's cookies: domain -> path -> Set-Cookie texts.
using CookieContainer = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The SDK's cookie record, in every form a cookie travels: the platform cookie, the
// back-end's PascalCase object, the page scripts' snake_case object and the Set-Cookie
// text. An Expires of none and one of NoDate both mean no expiry.
class CookieDTO {
 public:
  // The domain the Set-Cookie reader gives a cookie without a Domain attribute: a name
  // under the home-network special-use domain, which no public site can own.
  static constexpr const char* PlaceholderDomain = ".unknown.home.arpa";

  std::optional<std::string> Name;
  std::optional<std::string> Value;
  std::optional<std::string> Domain;
  std::optional<Date> Expires;
  std::optional<std::string> Path;
  bool Secure = false;
  bool HttpOnly = false;
  std::int64_t SameSite = 0;  // SameSiteEnum
  bool Partitioned = false;

  static std::shared_ptr<CookieDTO> fromNSHTTPCookie(const platform::HttpCookiePtr& cookie);
  // Null when the platform refuses the cookie (for instance without a name or a domain).
  platform::HttpCookiePtr toNSHTTPCookie() const;

  static std::shared_ptr<CookieDTO> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;
  static std::shared_ptr<CookieDTO> loadFromDictionarySnakeCase(const Json& dictionary);
  Json toDictionarySnakeCase() const;

  // Set-Cookie text in and out. fromData gives null for none and the empty text.
  static std::shared_ptr<CookieDTO> fromData(const std::optional<std::string>& text);
  std::string toData() const;

  // The three cookie date patterns in date-library form, read in the POSIX locale and
  // GMT, in the order they are tried; the first one is the output form.
  static const std::vector<std::string>& dateFormatters();
  // A date in the first pattern, e.g. "Wed, 01 May 2024 10:20:30 GMT".
  static std::string formatCookieDate(Date date);
  // The first pattern that reads the whole text; none when none does.
  static std::optional<Date> parseCookieDate(const std::string& text);
};

}  // namespace ztk::detail
