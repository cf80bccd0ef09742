#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Net/HttpCookiePolicy.h"
#include "Platform/Net/HttpHeaders.h"
#include "Platform/Net/Url.h"

namespace ztk::platform {

// One property value of a cookie's property map: JSON-null-like none, a boolean, an integer,
// a text, a date or a same-site policy.
using HttpCookiePropertyValue = std::variant<std::monostate, bool, std::int64_t, std::string,
                                             std::chrono::system_clock::time_point, HttpCookieSameSitePolicy>;
using HttpCookieProperties = std::map<std::string, HttpCookiePropertyValue>;

// Whether a cookie's host is an address rather than a name (any ":", or digits and dots
// only): such a host takes no domain cookies.
bool isIpAddress(const std::string& host);

// The property keys a cookie is made from.
inline constexpr const char* HttpCookieName = "Name";
inline constexpr const char* HttpCookieValue = "Value";
inline constexpr const char* HttpCookieDomain = "Domain";
inline constexpr const char* HttpCookiePath = "Path";
inline constexpr const char* HttpCookieOriginURL = "OriginURL";
inline constexpr const char* HttpCookieExpires = "Expires";
inline constexpr const char* HttpCookieMaximumAge = "Max-Age";
inline constexpr const char* HttpCookieSecure = "Secure";
inline constexpr const char* HttpCookieHttpOnly = "HttpOnly";
inline constexpr const char* HttpCookieSameSite = "SameSite";
inline constexpr const char* HttpCookieVersion = "Version";
inline constexpr const char* HttpCookiePort = "Port";
inline constexpr const char* HttpCookieComment = "Comment";
inline constexpr const char* HttpCookieCommentURL = "CommentURL";
inline constexpr const char* HttpCookieDiscard = "Discard";

class HttpCookie;
using HttpCookiePtr = std::shared_ptr<const HttpCookie>;

// An immutable HTTP cookie, made from a property map. Safe to share between threads.
//
// Domain convention: a domain that begins with "." was set for that domain and its
// subdomains; one without the dot belongs to that host only.
//
// make() refuses a map (returns null) when:
// - Name is missing, not a text, empty, or holds a control character, white space, ";", ","
//   or "=";
// - Value is missing, not a text, or holds a control character or ";";
// - neither Domain (a text) nor OriginURL (a text that parses as a URL with a host) is given;
//   without Domain the origin URL's host is the domain;
// - Path is given but is not a text (a missing Path is "/");
// - Expires is given but is neither none nor a date; Max-Age is given but is not a whole
//   number (an integer or a text of digits with an optional sign);
// - Secure, HttpOnly or Discard is given but is not a boolean, an integer or the text
//   "TRUE"/"FALSE" (any letter case);
// - Version is given but is not 0 or 1 (integer or text); Port is given but is not a port
//   number or a comma-separated list of them;
// - a domain, path or comment holds a control character or ";".
// Max-Age, when given, wins over Expires. SameSite is a policy value or a text read by
// sameSitePolicyFromString(); another text leaves the cookie without a policy.
class HttpCookie {
 public:
  using Clock = std::chrono::system_clock;

  static HttpCookiePtr make(const HttpCookieProperties& properties);

  // The cookies that the Set-Cookie fields of a response from `url` set. `setCookieLines` are
  // the fields one by one; a cookie whose Domain attribute does not cover the URL's host, or
  // whose parts make() refuses, is left out.
  static std::vector<HttpCookiePtr> cookiesFromSetCookieLines(const std::vector<std::string>& setCookieLines,
                                                              const Url& url);
  // As above, from header fields where repeated Set-Cookie fields were joined with ", ".
  static std::vector<HttpCookiePtr> cookiesWithResponseHeaderFields(const HttpHeaderFields& headerFields,
                                                                    const Url& url);
  // The value of a Cookie request header sending `cookies` in order ("a=1; b=2"); empty for
  // none.
  static std::string cookieHeaderValue(const std::vector<HttpCookiePtr>& cookies);

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  const std::string& domain() const { return domain_; }
  const std::string& path() const { return path_; }
  // None for a session cookie.
  const std::optional<Clock::time_point>& expiresDate() const { return expires_; }
  bool isSessionOnly() const { return !expires_.has_value(); }
  bool isSecure() const { return secure_; }
  bool isHTTPOnly() const { return httpOnly_; }
  const std::optional<HttpCookieSameSitePolicy>& sameSitePolicy() const { return sameSite_; }
  int version() const { return version_; }
  const std::vector<std::uint16_t>& portList() const { return ports_; }
  const std::optional<std::string>& comment() const { return comment_; }
  const std::optional<std::string>& commentURL() const { return commentUrl_; }
  // The map the cookie was made from, with the derived Domain, Path and Expires filled in.
  const HttpCookieProperties& properties() const { return properties_; }

  // True when the cookie's date lies before `now`.
  bool isExpired(Clock::time_point now = Clock::now()) const { return expires_ && *expires_ < now; }

 private:
  HttpCookie() = default;

  std::string name_, value_, domain_;
  std::string path_ = std::string(1, '/');
  std::optional<Clock::time_point> expires_;
  bool secure_ = false, httpOnly_ = false;
  std::optional<HttpCookieSameSitePolicy> sameSite_;
  int version_ = 0;
  std::vector<std::uint16_t> ports_;
  std::optional<std::string> comment_, commentUrl_;
  HttpCookieProperties properties_;
};

}  // namespace ztk::platform
