#include "Platform/Net/HttpCookieStorage.h"

#include <algorithm>
#include <mutex>

#include "Platform/Net/PublicSuffix.h"
#include "Platform/Net/UrlSession.h"

namespace ztk::platform {

void HttpCookieStorage::storeCookies(const std::vector<HttpCookiePtr>& cookies, const UrlSessionDataTask& task) {
  setCookies(cookies, task.currentRequest().url, std::nullopt);
}

void HttpCookieStorage::getCookiesForTask(
    const UrlSessionDataTask& task, const std::function<void(std::optional<std::vector<HttpCookiePtr>>)>& handler) {
  if (handler) handler(cookiesForURL(task.currentRequest().url));
}

namespace {

struct Entry {
  HttpCookiePtr cookie;
  std::uint64_t created;  // order of first storing; kept when a cookie is replaced
};

bool sameCookie(const HttpCookie& a, const HttpCookie& b) {
  return a.name() == b.name() && toLowerAscii(a.domain()) == toLowerAscii(b.domain()) && a.path() == b.path();
}

}  // namespace

struct InMemoryHttpCookieStorage::State {
  mutable std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t nextCreated = 0;
  HttpCookieAcceptPolicy policy = HttpCookieAcceptPolicy::Always;

  void removeExpired(HttpCookie::Clock::time_point now) {
    std::erase_if(entries, [now](const Entry& e) { return e.cookie->isExpired(now); });
  }

  // Replaces the stored namesake (keeping its age) or appends; an expired cookie only
  // removes its namesake.
  void store(const HttpCookiePtr& cookie, HttpCookie::Clock::time_point now) {
    if (!cookie || cookie->name().empty() || cookie->domain().empty() || cookie->path().empty()) return;
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return sameCookie(*e.cookie, *cookie); });
    std::uint64_t created = it != entries.end() ? it->created : nextCreated++;
    if (it != entries.end()) entries.erase(it);
    if (cookie->isExpired(now)) return;
    entries.push_back(Entry{cookie, created});
  }
};

std::shared_ptr<InMemoryHttpCookieStorage> InMemoryHttpCookieStorage::shared() {
  static const auto* storage =
      new std::shared_ptr<InMemoryHttpCookieStorage>(std::make_shared<InMemoryHttpCookieStorage>());
  return *storage;
}

InMemoryHttpCookieStorage::InMemoryHttpCookieStorage() : state_(std::make_unique<State>()) {}
InMemoryHttpCookieStorage::~InMemoryHttpCookieStorage() = default;

bool InMemoryHttpCookieStorage::domainMatches(const std::string& cookieDomain, const std::string& host) {
  std::string lowerHost = toLowerAscii(host);
  std::string domain = toLowerAscii(cookieDomain);
  if (domain.empty() || lowerHost.empty()) return false;
  if (domain.front() != '.') return domain == lowerHost;  // host-only cookie
  std::string bare = domain.substr(1);
  if (bare.empty()) return false;
  if (lowerHost == bare) return true;
  if (isIpAddress(lowerHost)) return false;
  return lowerHost.size() > domain.size() &&
         lowerHost.compare(lowerHost.size() - domain.size(), domain.size(), domain) == 0;
}

bool InMemoryHttpCookieStorage::pathMatches(const std::string& cookiePath, const std::string& requestPath) {
  const std::string& path = requestPath.empty() ? std::string("/") : requestPath;
  if (cookiePath == path) return true;
  if (cookiePath.empty() || path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

std::vector<HttpCookiePtr> InMemoryHttpCookieStorage::cookies() const {
  std::lock_guard lock(state_->mutex);
  std::vector<HttpCookiePtr> out;
  for (const auto& e : state_->entries) out.push_back(e.cookie);
  return out;
}

std::optional<std::vector<HttpCookiePtr>> InMemoryHttpCookieStorage::cookiesForURL(const Url& url) {
  std::lock_guard lock(state_->mutex);
  state_->removeExpired(HttpCookie::Clock::now());
  bool secureScheme = url.scheme() == "https";
  std::vector<const Entry*> matching;
  for (const auto& e : state_->entries) {
    if (!domainMatches(e.cookie->domain(), url.host())) continue;
    if (!pathMatches(e.cookie->path(), url.path())) continue;
    if (e.cookie->isSecure() && !secureScheme) continue;
    matching.push_back(&e);
  }
  if (matching.empty()) return std::nullopt;
  std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie->path().size() != b->cookie->path().size())
      return a->cookie->path().size() > b->cookie->path().size();
    return a->created < b->created;
  });
  std::vector<HttpCookiePtr> out;
  for (const auto* e : matching) out.push_back(e->cookie);
  return out;
}

void InMemoryHttpCookieStorage::setCookie(const HttpCookiePtr& cookie) {
  std::lock_guard lock(state_->mutex);
  if (state_->policy == HttpCookieAcceptPolicy::Never) return;
  state_->store(cookie, HttpCookie::Clock::now());
}

void InMemoryHttpCookieStorage::setCookies(const std::vector<HttpCookiePtr>& cookies, const Url& url,
                                           const std::optional<Url>& mainDocumentURL) {
  std::lock_guard lock(state_->mutex);
  if (state_->policy == HttpCookieAcceptPolicy::Never) return;
  if (state_->policy == HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain &&
      (!mainDocumentURL || !domainMatches("." + mainDocumentURL->host(), url.host()))) {
    return;
  }
  auto now = HttpCookie::Clock::now();
  for (const auto& cookie : cookies) {
    // No cookie for a domain the URL does not belong to, nor for a public suffix.
    if (!cookie || !domainMatches(cookie->domain(), url.host())) continue;
    if (isPublicSuffixCookieDomain(cookie->domain(), url.host())) continue;
    state_->store(cookie, now);
  }
}

void InMemoryHttpCookieStorage::deleteCookie(const HttpCookiePtr& cookie) {
  if (!cookie) return;
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->entries, [&](const Entry& e) { return sameCookie(*e.cookie, *cookie); });
}

void InMemoryHttpCookieStorage::removeAllCookies() {
  std::lock_guard lock(state_->mutex);
  state_->entries.clear();
}

HttpCookieAcceptPolicy InMemoryHttpCookieStorage::cookieAcceptPolicy() const {
  std::lock_guard lock(state_->mutex);
  return state_->policy;
}

void InMemoryHttpCookieStorage::setCookieAcceptPolicy(HttpCookieAcceptPolicy policy) {
  std::lock_guard lock(state_->mutex);
  state_->policy = policy;
}

}  // namespace ztk::platform
