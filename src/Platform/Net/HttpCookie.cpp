#include "Platform/Net/HttpCookie.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "Platform/Net/PublicSuffix.h"

namespace ztk::platform {

namespace {

using Clock = std::chrono::system_clock;

bool hasControlOrSemicolon(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == ';';
  });
}

bool isValidName(std::string_view name) {
  if (name.empty() || hasControlOrSemicolon(name)) return false;
  return name.find_first_of(" \t,=") == std::string_view::npos;
}

// The value under `key`, or null when it is missing or none.
const HttpCookiePropertyValue* find(const HttpCookieProperties& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end() || std::holds_alternative<std::monostate>(it->second)) return nullptr;
  return &it->second;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> integerProperty(const HttpCookiePropertyValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return wholeNumber(*text);
  return std::nullopt;
}

// A flag: a boolean, an integer (non-zero is true) or "TRUE"/"FALSE" in any case.
std::optional<bool> flagProperty(const HttpCookiePropertyValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number != 0;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (equalsIgnoringCase(*text, "true")) return true;
    if (equalsIgnoringCase(*text, "false")) return false;
  }
  return std::nullopt;
}

// Now plus `seconds`, clamped to what the clock can hold so that huge ages neither
// overflow nor wrap into the past.
Clock::time_point afterSeconds(std::int64_t seconds, Clock::time_point now) {
  // In whole seconds, where neither sum can overflow.
  const std::int64_t span = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  const std::int64_t at = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  seconds = std::clamp<std::int64_t>(seconds, -(span + at) + 1, span - at - 1);
  return now + std::chrono::seconds(seconds);
}

// A date in whole seconds held within what the clock can carry (its finer unit spans only
// about 1678 to 2261): a later date becomes the latest the clock holds and an earlier one the
// earliest, so that "never expires" stays in the future and a date meant to delete a cookie
// stays in the past.
Clock::time_point clampedToClock(std::chrono::sys_seconds date) {
  constexpr auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()) - std::chrono::seconds(1);
  constexpr auto earliest = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min()) + std::chrono::seconds(1);
  return Clock::time_point(std::clamp(date, earliest, latest).time_since_epoch());
}

std::string_view trim(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Cookie dates as RFC 6265 reads them: tokens for the time, the day, the month and the
// year in any order.
std::optional<Clock::time_point> parseCookieDate(std::string_view text) {
  auto isDelimiter = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
           (u >= 0x7b && u <= 0x7e);
  };
  std::optional<int> hour, minute, second, day, month, year;
  static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isDelimiter(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isDelimiter(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    auto leadingDigits = [](std::string_view t, std::size_t minimum, std::size_t maximum) -> std::optional<int> {
      std::size_t n = 0;
      while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n]))) ++n;
      if (n < minimum || n > maximum) return std::nullopt;
      if (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n]))) return std::nullopt;
      int value = 0;
      std::from_chars(t.data(), t.data() + n, value);
      return value;
    };
    if (!hour) {
      // hh:mm:ss, each one or two digits.
      int parts[3];
      std::size_t p = 0;
      int count = 0;
      bool ok = true;
      for (; count < 3 && ok; ++count) {
        auto v = leadingDigits(token.substr(p), 1, 2);
        if (!v) {
          ok = false;
          break;
        }
        parts[count] = *v;
        while (p < token.size() && std::isdigit(static_cast<unsigned char>(token[p]))) ++p;
        if (count < 2) {
          if (p >= token.size() || token[p] != ':') {
            ok = false;
            break;
          }
          ++p;
        }
      }
      if (ok && count == 3) {
        hour = parts[0], minute = parts[1], second = parts[2];
        continue;
      }
    }
    if (!day) {
      if (auto v = leadingDigits(token, 1, 2)) {
        day = *v;
        continue;
      }
    }
    if (!month && token.size() >= 3) {
      std::string prefix = toLowerAscii(token.substr(0, 3));
      auto it = std::find(months.begin(), months.end(), prefix);
      if (it != months.end()) {
        month = static_cast<int>(it - months.begin()) + 1;
        continue;
      }
    }
    if (!year) {
      if (auto v = leadingDigits(token, 2, 4)) {
        year = *v;
        continue;
      }
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int y = *year;
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return clampedToClock(std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                        std::chrono::seconds(*second));
}

// The default path of a cookie set by a response for `requestPath`.
std::string defaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  auto last = requestPath.rfind('/');
  if (last == 0) return "/";
  return requestPath.substr(0, last);
}

// One Set-Cookie field read into a property map; none when the field sets no cookie or
// names a domain that does not cover the URL's host.
std::optional<HttpCookieProperties> readSetCookie(std::string_view line, const Url& url, Clock::time_point now) {
  auto semicolon = line.find(';');
  std::string_view pair = line.substr(0, semicolon);
  auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string name(trim(pair.substr(0, equals)));
  std::string value(trim(pair.substr(equals + 1)));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);

  std::optional<Clock::time_point> expires, maxAgeExpiry;
  std::optional<std::string> domainAttribute, pathAttribute;
  bool secure = false, httpOnly = false;
  std::optional<HttpCookieSameSitePolicy> sameSite;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
  while (!rest.empty()) {
    auto next = rest.find(';');
    std::string_view attribute = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    auto eq = attribute.find('=');
    std::string_view key = trim(attribute.substr(0, eq));
    std::string_view attributeValue =
        eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
    if (equalsIgnoringCase(key, "expires")) {
      if (auto date = parseCookieDate(attributeValue)) expires = date;
    } else if (equalsIgnoringCase(key, "max-age")) {
      // A whole number of seconds; zero or less means "already expired".
      std::string_view digits = attributeValue;
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t seconds = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (ec == std::errc::result_out_of_range) seconds = std::numeric_limits<std::int64_t>::max();
        maxAgeExpiry = (negative || seconds == 0) ? Clock::time_point{} : afterSeconds(seconds, now);
      }
    } else if (equalsIgnoringCase(key, "domain")) {
      std::string_view domain = attributeValue;
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      if (!domain.empty()) domainAttribute = toLowerAscii(domain);
    } else if (equalsIgnoringCase(key, "path")) {
      if (!attributeValue.empty() && attributeValue.front() == '/')
        pathAttribute = std::string(attributeValue);
      else
        pathAttribute.reset();
    } else if (equalsIgnoringCase(key, "secure")) {
      secure = true;
    } else if (equalsIgnoringCase(key, "httponly")) {
      httpOnly = true;
    } else if (equalsIgnoringCase(key, "samesite")) {
      sameSite = sameSitePolicyFromString(attributeValue);
    }
  }

  const std::string& host = url.host();
  std::string domain;
  if (domainAttribute) {
    const std::string& d = *domainAttribute;
    bool covers = host == d ||
                  (!isIpAddress(host) && host.size() > d.size() &&
                   host.compare(host.size() - d.size(), d.size(), d) == 0 && host[host.size() - d.size() - 1] == '.');
    if (!covers) return std::nullopt;
    // A bare top-level label ("com") may name only itself: no cookie for a whole suffix.
    if (d.find('.') == std::string::npos && d != host) return std::nullopt;
    // Nor for a public suffix ("co.uk", "github.io"), which every site under it would receive;
    // the suffix's own host gets a cookie for itself alone.
    const bool publicSuffix = isPublicSuffix(d);
    if (publicSuffix && d != host) return std::nullopt;
    domain = publicSuffix || isIpAddress(host) ? host : "." + d;
  } else {
    domain = host;
  }

  HttpCookieProperties properties{
      {HttpCookieName, name},     {HttpCookieValue, value},
      {HttpCookieDomain, domain}, {HttpCookiePath, pathAttribute.value_or(defaultPath(url.path()))},
      {HttpCookieSecure, secure}, {HttpCookieHttpOnly, httpOnly}};
  if (maxAgeExpiry)
    properties[HttpCookieExpires] = *maxAgeExpiry;
  else if (expires)
    properties[HttpCookieExpires] = *expires;
  if (sameSite) properties[HttpCookieSameSite] = *sameSite;
  return properties;
}

// Splits a Set-Cookie field that holds several joined with ", ": a comma starts a new
// cookie only when a name=value pair follows it (dates hold commas too).
std::vector<std::string> splitJoinedSetCookie(const std::string& joined) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] != ',') continue;
    std::string_view after(joined.data() + i + 1, joined.size() - i - 1);
    auto end = after.find_first_of(";,");
    std::string_view head = after.substr(0, end);
    auto eq = head.find('=');
    if (eq == std::string_view::npos) continue;
    if (!isValidHeaderName(trim(head.substr(0, eq)))) continue;
    lines.push_back(joined.substr(start, i - start));
    start = i + 1;
  }
  lines.push_back(joined.substr(start));
  return lines;
}

}  // namespace

bool isIpAddress(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

HttpCookiePtr HttpCookie::make(const HttpCookieProperties& properties) {
  std::shared_ptr<HttpCookie> cookie(new HttpCookie());
  const auto* name = find(properties, HttpCookieName);
  const auto* value = find(properties, HttpCookieValue);
  if (!name || !value) return nullptr;
  const auto* nameText = std::get_if<std::string>(name);
  const auto* valueText = std::get_if<std::string>(value);
  if (!nameText || !valueText || !isValidName(*nameText) || hasControlOrSemicolon(*valueText)) return nullptr;
  cookie->name_ = *nameText;
  cookie->value_ = *valueText;

  if (const auto* domain = find(properties, HttpCookieDomain)) {
    const auto* text = std::get_if<std::string>(domain);
    if (!text || hasControlOrSemicolon(*text)) return nullptr;
    cookie->domain_ = *text;
  } else if (const auto* origin = find(properties, HttpCookieOriginURL)) {
    const auto* text = std::get_if<std::string>(origin);
    auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url) return nullptr;
    cookie->domain_ = url->host();
  } else {
    return nullptr;
  }

  if (const auto* path = find(properties, HttpCookiePath)) {
    const auto* text = std::get_if<std::string>(path);
    if (!text || hasControlOrSemicolon(*text)) return nullptr;
    cookie->path_ = *text;
  }

  if (const auto* expires = find(properties, HttpCookieExpires)) {
    const auto* date = std::get_if<Clock::time_point>(expires);
    if (!date) return nullptr;
    cookie->expires_ = *date;
  }
  if (const auto* maxAge = find(properties, HttpCookieMaximumAge)) {
    auto seconds = integerProperty(*maxAge);
    if (!seconds) return nullptr;
    cookie->expires_ = afterSeconds(*seconds, Clock::now());
  }

  struct FlagField {
    const char* key;
    bool* target;
  };
  bool discard = false;
  for (FlagField field : {FlagField{HttpCookieSecure, &cookie->secure_},
                          FlagField{HttpCookieHttpOnly, &cookie->httpOnly_}, FlagField{HttpCookieDiscard, &discard}}) {
    if (const auto* flag = find(properties, field.key)) {
      auto parsed = flagProperty(*flag);
      if (!parsed) return nullptr;
      *field.target = *parsed;
    }
  }
  // A cookie to discard at the end of the session has no expiry date.
  if (discard) cookie->expires_.reset();

  if (const auto* sameSite = find(properties, HttpCookieSameSite)) {
    if (const auto* policy = std::get_if<HttpCookieSameSitePolicy>(sameSite))
      cookie->sameSite_ = *policy;
    else if (const auto* text = std::get_if<std::string>(sameSite))
      cookie->sameSite_ = sameSitePolicyFromString(*text);
  }

  if (const auto* version = find(properties, HttpCookieVersion)) {
    auto number = integerProperty(*version);
    if (!number || (*number != 0 && *number != 1)) return nullptr;
    cookie->version_ = static_cast<int>(*number);
  }

  if (const auto* port = find(properties, HttpCookiePort)) {
    auto addPort = [&](std::int64_t number) {
      if (number < 1 || number > 65535) return false;
      cookie->ports_.push_back(static_cast<std::uint16_t>(number));
      return true;
    };
    if (const auto* number = std::get_if<std::int64_t>(port)) {
      if (!addPort(*number)) return nullptr;
    } else if (const auto* text = std::get_if<std::string>(port)) {
      std::string_view rest = *text;
      while (true) {
        auto comma = rest.find(',');
        auto number = wholeNumber(trim(rest.substr(0, comma)));
        if (!number || !addPort(*number)) return nullptr;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else {
      return nullptr;
    }
  }

  for (auto [key, target] :
       {std::pair{HttpCookieComment, &cookie->comment_}, std::pair{HttpCookieCommentURL, &cookie->commentUrl_}}) {
    if (const auto* entry = find(properties, key)) {
      const auto* text = std::get_if<std::string>(entry);
      if (!text || hasControlOrSemicolon(*text)) return nullptr;
      *target = *text;
    }
  }

  cookie->properties_ = properties;
  cookie->properties_[HttpCookieDomain] = cookie->domain_;
  cookie->properties_[HttpCookiePath] = cookie->path_;
  if (cookie->expires_)
    cookie->properties_[HttpCookieExpires] = *cookie->expires_;
  else
    cookie->properties_.erase(HttpCookieExpires);
  return cookie;
}

std::vector<HttpCookiePtr> HttpCookie::cookiesFromSetCookieLines(const std::vector<std::string>& setCookieLines,
                                                                 const Url& url) {
  std::vector<HttpCookiePtr> cookies;
  auto now = Clock::now();
  for (const auto& line : setCookieLines) {
    auto properties = readSetCookie(line, url, now);
    if (!properties) continue;
    if (auto cookie = make(*properties)) cookies.push_back(std::move(cookie));
  }
  return cookies;
}

std::vector<HttpCookiePtr> HttpCookie::cookiesWithResponseHeaderFields(const HttpHeaderFields& headerFields,
                                                                       const Url& url) {
  auto it = headerFields.find("Set-Cookie");
  if (it == headerFields.end()) return {};
  return cookiesFromSetCookieLines(splitJoinedSetCookie(it->second), url);
}

std::string HttpCookie::cookieHeaderValue(const std::vector<HttpCookiePtr>& cookies) {
  std::string out;
  for (const auto& cookie : cookies) {
    if (!cookie) continue;
    if (!out.empty()) out += "; ";
    out += cookie->name() + "=" + cookie->value();
  }
  return out;
}

}  // namespace ztk::platform
