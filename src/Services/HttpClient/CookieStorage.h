#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Net/HttpCookieStorage.h"

namespace ztk::detail {

// The private cookie jar of one hidden script host: the script's cookie commands read and
// write it, and the host's HTTP client hands it to its URL session as the session's cookie
// store, so that the script's cookies never mix with the shared store or the sign-in web
// view. In memory only; lives as long as its script host.
//
// The jar is an ordered list: a cookie is stored at the end, and a cookie with the same
// name, domain and path (exact texts) replaces its namesake. Accept policy 0 accepts all,
// 1 nothing, 2 only cookies for the main document's host; any other value accepts all.
// Every operation takes the jar's recursive lock; the ...Unsafe ones expect it held.
// Matching is deliberately simple (no host-only cookies): see cookiesForURL(). Since a
// cookie goes to every host under its domain, the jar never stores one for a public suffix
// ("co.uk") or a bare top-level label ("test"), except, through setCookies() with a URL, a
// cookie for the URL's own host.
class CookieStorage : public platform::HttpCookieStorage {
 public:
  using HttpCookiePtr = platform::HttpCookiePtr;
  using Url = platform::Url;

  CookieStorage() = default;

  std::vector<HttpCookiePtr> cookies() const override;
  // Ignored for none, under policy 1 and for a cookie of a whole suffix.
  void setCookie(const HttpCookiePtr& cookie) override;
  // Drops expired cookies, then stores each cookie in order but those of a whole suffix.
  void setCookies(const std::vector<HttpCookiePtr>& cookies);
  // Decides under the lock whether the policy accepts cookies for `url`, then stores them
  // as setCookies() does after releasing it; a cookie for the URL's own host is kept even
  // when that host is a suffix.
  void setCookies(const std::vector<HttpCookiePtr>& cookies, const Url& url,
                  const std::optional<Url>& mainDocumentURL) override;
  void deleteCookie(const HttpCookiePtr& cookie) override;
  // Drops expired cookies, then gives the stored cookies that match `url` in stored order,
  // or none when none match:
  // - domain: for a local host ("localhost" in any case, "127.0.0.1", "::1") a cookie whose
  //   domain is local or "localhost.local"; otherwise "." + host ends with the cookie's
  //   domain given a leading "." if it lacks one;
  // - path: "/" or a plain text prefix of the URL's path;
  // - a secure cookie only for https (any case).
  std::optional<std::vector<HttpCookiePtr>> cookiesForURL(const Url& url) override;
  // setCookies() for the task's current URL without a main document URL.
  void storeCookies(const std::vector<HttpCookiePtr>& cookies, const platform::UrlSessionDataTask& task) override;
  // Calls `handler`, when given, at once with cookiesForURL() of the task's current URL.
  void getCookiesForTask(const platform::UrlSessionDataTask& task,
                         const std::function<void(std::optional<std::vector<HttpCookiePtr>>)>& handler) override;
  void removeAllCookies() override;
  platform::HttpCookieAcceptPolicy cookieAcceptPolicy() const override;
  void setCookieAcceptPolicy(platform::HttpCookieAcceptPolicy policy) override;

  // The cookie's expiry date, or else a date under its "Expires" property; without one it
  // never expires.
  static bool hasCookieExpired(const platform::HttpCookie& cookie);

 protected:
  // Lock held. Does nothing under policy 1 or for a cookie with an empty name, domain or
  // path; removes the namesake, then appends the cookie unless it has expired.
  void internalSetCookieUnsafe(const HttpCookiePtr& cookie);
  HttpCookiePtr cookieMatchingCookieUnsafe(const platform::HttpCookie& cookie) const;
  void removeExpiredCookiesUnsafe();

 private:
  // setCookies() with the host whose cookies for itself are kept, if any.
  void store(const std::vector<HttpCookiePtr>& cookies, std::optional<std::string_view> host);

  mutable std::recursive_mutex lock_;
  std::vector<HttpCookiePtr> cookies_;
  platform::HttpCookieAcceptPolicy policy_ = platform::HttpCookieAcceptPolicy::Always;
};

}  // namespace ztk::detail
