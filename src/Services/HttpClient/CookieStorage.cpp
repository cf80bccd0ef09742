#include "Services/HttpClient/CookieStorage.h"

#include <algorithm>

#include "Platform/Net/PublicSuffix.h"
#include "Platform/Net/UrlSession.h"

namespace ztk::detail {

using platform::HttpCookie;
using platform::HttpCookieAcceptPolicy;

namespace {

bool isLocalHost(const std::string& host) {
  return platform::equalsIgnoringCase(host, "localhost") || host == "::1" || host == "127.0.0.1";
}

bool sameCookie(const HttpCookie& a, const HttpCookie& b) {
  return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

// Whether a cookie for `domain` would reach every site under a suffix that nobody owns as a
// whole: a public suffix ("co.uk", "github.io") or a bare top-level label ("com", "test"). A
// host may keep such a cookie for itself (RFC 6265, section 5.3, step 5), so it is not refused
// when it is the `host` the cookie came from; without a host there is none to exempt. Local
// names ("localhost", "127.0.0.1", "::1") are this machine's, not a suffix.
bool namesWholeSuffix(const platform::HttpCookiePtr& cookie, std::optional<std::string_view> host) {
  std::string_view domain = cookie->domain();
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  if (domain.empty() || (host && platform::equalsIgnoringCase(domain, *host))) return false;
  if (isLocalHost(platform::toLowerAscii(domain))) return false;
  return domain.find('.') == std::string_view::npos || platform::isPublicSuffix(domain);
}

}  // namespace

std::vector<CookieStorage::HttpCookiePtr> CookieStorage::cookies() const {
  std::lock_guard lock(lock_);
  return cookies_;
}

void CookieStorage::setCookie(const HttpCookiePtr& cookie) {
  if (!cookie || namesWholeSuffix(cookie, std::nullopt)) return;
  std::lock_guard lock(lock_);
  if (policy_ == HttpCookieAcceptPolicy::Never) return;
  internalSetCookieUnsafe(cookie);
}

void CookieStorage::setCookies(const std::vector<HttpCookiePtr>& cookies) { store(cookies, std::nullopt); }

void CookieStorage::store(const std::vector<HttpCookiePtr>& cookies, std::optional<std::string_view> host) {
  std::lock_guard lock(lock_);
  removeExpiredCookiesUnsafe();
  for (const auto& cookie : cookies) {
    if (cookie && !namesWholeSuffix(cookie, host)) internalSetCookieUnsafe(cookie);
  }
}

void CookieStorage::setCookies(const std::vector<HttpCookiePtr>& cookies, const Url& url,
                               const std::optional<Url>& mainDocumentURL) {
  bool accept = true;
  {
    std::lock_guard lock(lock_);
    if (policy_ == HttpCookieAcceptPolicy::Never) {
      accept = false;
    } else if (policy_ == HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain) {
      accept = mainDocumentURL && !mainDocumentURL->host().empty() && url.host().ends_with(mainDocumentURL->host());
    }
  }
  if (accept) store(cookies, url.host());
}

void CookieStorage::deleteCookie(const HttpCookiePtr& cookie) {
  if (!cookie) return;
  std::lock_guard lock(lock_);
  auto it =
      std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookiePtr& c) { return sameCookie(*c, *cookie); });
  if (it != cookies_.end()) cookies_.erase(it);
}

std::optional<std::vector<CookieStorage::HttpCookiePtr>> CookieStorage::cookiesForURL(const Url& url) {
  std::lock_guard lock(lock_);
  removeExpiredCookiesUnsafe();
  const std::string host = platform::toLowerAscii(url.host());
  const bool local = isLocalHost(host);
  const std::string dottedHost = (!local && !host.empty()) ? "." + host : std::string();
  const bool secureScheme = platform::equalsIgnoringCase(url.scheme(), "https");
  std::vector<HttpCookiePtr> matching;
  for (const auto& cookie : cookies_) {
    std::string domain = platform::toLowerAscii(cookie->domain());
    bool domainOk;
    if (local) {
      domainOk = isLocalHost(domain) || domain == "localhost.local";
    } else {
      if (domain.empty() || domain.front() != '.') domain.insert(domain.begin(), '.');
      domainOk = !dottedHost.empty() && dottedHost.ends_with(domain);
    }
    const std::string& path = cookie->path();
    bool pathOk = path == "/" || url.path().compare(0, path.size(), path) == 0;
    bool secureOk = !cookie->isSecure() || secureScheme;
    if (domainOk && pathOk && secureOk) matching.push_back(cookie);
  }
  if (matching.empty()) return std::nullopt;
  return matching;
}

void CookieStorage::storeCookies(const std::vector<HttpCookiePtr>& cookies, const platform::UrlSessionDataTask& task) {
  setCookies(cookies, task.currentRequest().url, std::nullopt);
}

void CookieStorage::getCookiesForTask(const platform::UrlSessionDataTask& task,
                                      const std::function<void(std::optional<std::vector<HttpCookiePtr>>)>& handler) {
  if (handler) handler(cookiesForURL(task.currentRequest().url));
}

void CookieStorage::removeAllCookies() {
  std::lock_guard lock(lock_);
  cookies_.clear();
}

HttpCookieAcceptPolicy CookieStorage::cookieAcceptPolicy() const {
  std::lock_guard lock(lock_);
  return policy_;
}

void CookieStorage::setCookieAcceptPolicy(HttpCookieAcceptPolicy policy) {
  std::lock_guard lock(lock_);
  policy_ = policy;
}

bool CookieStorage::hasCookieExpired(const HttpCookie& cookie) {
  std::optional<HttpCookie::Clock::time_point> date = cookie.expiresDate();
  if (!date) {
    auto it = cookie.properties().find(platform::HttpCookieExpires);
    if (it != cookie.properties().end()) {
      if (const auto* value = std::get_if<HttpCookie::Clock::time_point>(&it->second)) date = *value;
    }
  }
  return date && *date < HttpCookie::Clock::now();
}

void CookieStorage::internalSetCookieUnsafe(const HttpCookiePtr& cookie) {
  if (!cookie || policy_ == HttpCookieAcceptPolicy::Never) return;
  if (cookie->name().empty() || cookie->domain().empty() || cookie->path().empty()) return;
  if (auto same = cookieMatchingCookieUnsafe(*cookie)) std::erase(cookies_, same);
  if (!hasCookieExpired(*cookie)) cookies_.push_back(cookie);
}

CookieStorage::HttpCookiePtr CookieStorage::cookieMatchingCookieUnsafe(const HttpCookie& cookie) const {
  for (const auto& stored : cookies_) {
    if (sameCookie(*stored, cookie)) return stored;
  }
  return nullptr;
}

void CookieStorage::removeExpiredCookiesUnsafe() {
  for (auto i = cookies_.size(); i-- > 0;) {
    if (hasCookieExpired(*cookies_[i])) cookies_.erase(cookies_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace ztk::detail
