#include "Model/CookieDTO.h"

#include <date/date.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <locale>
#include <sstream>

#include "Common/DateTime.h"
#include "Common/NSStringAdditions.h"
#include "Model/RecordFields.h"
#include "Model/SameSiteEnum.h"
#include "Platform/Net/HttpHeaders.h"

namespace ztk::detail {

namespace {

bool hasExpiry(const std::optional<Date>& expires) { return expires && *expires != NoDate; }

// The platform cookie holds its date at the system clock's precision, whose range is
// narrower than a record's: a later date is held at the latest time it can carry.
platform::HttpCookie::Clock::time_point toPlatformDate(Date date) {
  using Platform = platform::HttpCookie::Clock::time_point;
  constexpr auto latest = std::chrono::duration_cast<std::chrono::microseconds>(Platform::duration::max());
  constexpr auto earliest = std::chrono::duration_cast<std::chrono::microseconds>(Platform::duration::min());
  const auto since = std::clamp(date.time_since_epoch(), earliest + std::chrono::microseconds(1),
                                latest - std::chrono::microseconds(1));
  return Platform{std::chrono::duration_cast<Platform::duration>(since)};
}

std::string trim(std::string_view text) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The leading integer of a Max-Age value (optional sign), held within the 64-bit range.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  std::int64_t value = 0;
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10 - 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value < limit) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// Now plus a Max-Age, kept inside the years a wire date can carry: a huge age expires on
// the last day of year 9999, a huge negative one at 1970, both without overflow.
Date expiryAfter(std::int64_t seconds) {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  const Date latest =
      date::sys_days{date::year{9999} / date::December / 31} + hours(23) + minutes(59) + std::chrono::seconds(59);
  const Date earliest{};
  const auto nowSeconds = duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const auto latestSeconds = duration_cast<std::chrono::seconds>(latest.time_since_epoch()).count();
  if (seconds > latestSeconds - nowSeconds) return latest;
  if (seconds < -nowSeconds) return earliest;
  return now + std::chrono::seconds(seconds);
}

}  // namespace

std::shared_ptr<CookieDTO> CookieDTO::fromNSHTTPCookie(const platform::HttpCookiePtr& cookie) {
  if (!cookie) return nullptr;
  auto record = std::make_shared<CookieDTO>();
  record->Name = cookie->name();
  record->Value = cookie->value();
  record->Domain = cookie->domain();
  record->Path = cookie->path();
  record->Expires =
      cookie->expiresDate() ? std::chrono::floor<std::chrono::microseconds>(*cookie->expiresDate()) : NoDate;
  record->Secure = cookie->isSecure();
  record->HttpOnly = cookie->isHTTPOnly();
  record->SameSite = SameSiteEnum::fromNSHTTPCookieStringPolicy(cookie->sameSitePolicy());
  record->Partitioned = false;
  return record;
}

platform::HttpCookiePtr CookieDTO::toNSHTTPCookie() const {
  auto text = [](const std::optional<std::string>& value) -> platform::HttpCookiePropertyValue {
    if (!value) return std::monostate{};
    return *value;
  };
  platform::HttpCookieProperties properties{
      {platform::HttpCookieName, text(Name)},     {platform::HttpCookieValue, text(Value)},
      {platform::HttpCookieDomain, text(Domain)}, {platform::HttpCookiePath, text(Path)},
      {platform::HttpCookieSecure, Secure},       {platform::HttpCookieHttpOnly, HttpOnly},
  };
  if (hasExpiry(Expires)) {
    properties[platform::HttpCookieExpires] = toPlatformDate(*Expires);
  } else {
    properties[platform::HttpCookieExpires] = std::monostate{};
  }
  if (auto policy = SameSiteEnum::toNSHTTPCookieStringPolicy(SameSite))
    properties[platform::HttpCookieSameSite] = *policy;
  return platform::HttpCookie::make(properties);
}

namespace {

struct Keys {
  const char* name;
  const char* value;
  const char* domain;
  const char* expires;
  const char* path;
  const char* secure;
  const char* httpOnly;
  const char* sameSite;
  const char* partitioned;
};
constexpr Keys pascalKeys{"Name",   "Value",    "Domain",   "Expires",    "Path",
                          "Secure", "HttpOnly", "SameSite", "Partitioned"};
constexpr Keys snakeKeys{"name",   "value",     "domain",    "expires",    "path",
                         "secure", "http_only", "same_site", "partitioned"};

std::shared_ptr<CookieDTO> read(const Json& d, const Keys& keys) {
  if (!d.is_object()) return nullptr;
  auto cookie = std::make_shared<CookieDTO>();
  cookie->Name = record::text(d, keys.name);
  cookie->Value = record::text(d, keys.value);
  cookie->Domain = record::text(d, keys.domain);
  cookie->Expires = record::date(d, keys.expires).value_or(NoDate);
  cookie->Path = record::text(d, keys.path);
  cookie->Secure = record::boolean(d, keys.secure);
  cookie->HttpOnly = record::boolean(d, keys.httpOnly);
  cookie->SameSite = record::enumerated<SameSiteEnum>(d, keys.sameSite);
  cookie->Partitioned = record::boolean(d, keys.partitioned);
  return cookie;
}

Json write(const CookieDTO& cookie, const Keys& keys) {
  return Json{{keys.name, record::write(cookie.Name)},
              {keys.value, record::write(cookie.Value)},
              {keys.domain, record::write(cookie.Domain)},
              {keys.expires, toJsonString(cookie.Expires.value_or(NoDate))},
              {keys.path, record::write(cookie.Path)},
              {keys.secure, cookie.Secure},
              {keys.httpOnly, cookie.HttpOnly},
              {keys.sameSite, SameSiteEnum::toObject(cookie.SameSite)},
              {keys.partitioned, cookie.Partitioned}};
}

}  // namespace

std::shared_ptr<CookieDTO> CookieDTO::loadFromDictionary(const Json& dictionary) {
  return read(dictionary, pascalKeys);
}
Json CookieDTO::toDictionary() const { return write(*this, pascalKeys); }
std::shared_ptr<CookieDTO> CookieDTO::loadFromDictionarySnakeCase(const Json& dictionary) {
  return read(dictionary, snakeKeys);
}
Json CookieDTO::toDictionarySnakeCase() const { return write(*this, snakeKeys); }

const std::vector<std::string>& CookieDTO::dateFormatters() {
  static const std::vector<std::string> patterns{
      "%a, %d %b %Y %H:%M:%S GMT",  // Wed, 01 May 2024 10:20:30 GMT
      "%A, %d-%b-%Y %H:%M:%S GMT",  // Wednesday, 01-May-2024 10:20:30 GMT
      "%a, %b %d %H:%M:%S %Y",      // Wed, May 1 10:20:30 2024
  };
  return patterns;
}

std::string CookieDTO::formatCookieDate(Date date) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  date::to_stream(out, dateFormatters().front().c_str(), std::chrono::floor<std::chrono::seconds>(date));
  return out.str();
}

// GCC 12 warns that the date library's seconds field may be read uninitialised when it
// inlines the library's parser. It is, when reading the seconds fails; secondsFieldIsReadable()
// keeps every text for which that could happen away from the parser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<Date> CookieDTO::parseCookieDate(const std::string& text) {
  if (!secondsFieldIsReadable(text)) return std::nullopt;
  for (const auto& pattern : dateFormatters()) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    Date point{};
    date::from_stream(in, pattern.c_str(), point);
    if (in.fail()) continue;
    in >> std::ws;
    if (!in.eof()) continue;  // the pattern must cover the whole text
    return point;
  }
  return std::nullopt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::shared_ptr<CookieDTO> CookieDTO::fromData(const std::optional<std::string>& text) {
  if (isNullOrEmpty(text)) return nullptr;
  auto cookie = std::make_shared<CookieDTO>();
  cookie->Name = "unknown";
  cookie->Path = "/";
  cookie->Domain = PlaceholderDomain;
  cookie->SameSite = SameSiteEnum::defaultValue();
  bool pairSeen = false;
  bool maxAgeSeen = false;

  std::string_view rest(*text);
  for (;;) {
    const std::size_t end = rest.find(';');
    const std::string_view segment = rest.substr(0, end);
    const std::size_t equals = segment.find('=');
    if (equals == std::string_view::npos) {
      const std::string token = trim(segment);
      if (platform::equalsIgnoringCase(token, "Secure")) cookie->Secure = true;
      if (platform::equalsIgnoringCase(token, "HttpOnly")) cookie->HttpOnly = true;
      if (platform::equalsIgnoringCase(token, "Partitioned")) cookie->Partitioned = true;
    } else {
      const std::string key = trim(segment.substr(0, equals));
      const std::string value = trim(segment.substr(equals + 1));
      if (platform::equalsIgnoringCase(key, "Expires")) {
        if (!maxAgeSeen) {
          if (auto expires = parseCookieDate(value)) cookie->Expires = expires;
        }
      } else if (platform::equalsIgnoringCase(key, "Max-Age")) {
        if (auto seconds = leadingInteger(value)) {
          cookie->Expires = expiryAfter(*seconds);
          maxAgeSeen = true;
        }
      } else if (platform::equalsIgnoringCase(key, "Path")) {
        cookie->Path = value;
      } else if (platform::equalsIgnoringCase(key, "Domain")) {
        cookie->Domain = value;
      } else if (platform::equalsIgnoringCase(key, "SameSite")) {
        cookie->SameSite = SameSiteEnum::fromString(value);
      } else if (!pairSeen) {
        cookie->Name = key;
        cookie->Value = value;
        pairSeen = true;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return cookie;
}

std::string CookieDTO::toData() const {
  std::string out = Name.value_or("") + "=" + Value.value_or("");
  if (hasExpiry(Expires)) out += "; Expires=" + formatCookieDate(*Expires);
  if (!isNullOrEmpty(Path)) out += "; Path=" + *Path;
  if (!isNullOrEmpty(Domain)) out += "; Domain=" + *Domain;
  if (SameSite != SameSiteEnum::defaultValue()) out += "; SameSite=" + SameSiteEnum::toString(SameSite);
  if (Secure) out += "; Secure";
  if (HttpOnly) out += "; HttpOnly";
  if (Partitioned) out += "; Partitioned";
  return out;
}

}  // namespace ztk::detail
