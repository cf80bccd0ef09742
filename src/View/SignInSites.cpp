#include "View/SignInSites.h"

#include "Platform/Net/HttpHeaders.h"
#include "Platform/Net/PublicSuffix.h"
#include "Platform/Net/Url.h"

namespace ztk::detail {

namespace {

// The site part of a host name: its registrable domain, or the host itself when it has none.
std::string siteHost(const std::string& host) {
  if (platform::isIpAddress(host)) return host;
  return platform::registrableDomain(host).value_or(host);
}

std::optional<platform::Url> webUrl(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url || !url->isHttpOrHttps() || url->host().empty()) return std::nullopt;
  return url;
}

}  // namespace

SignInSites::SignInSites(const std::optional<std::string>& signInUrl,
                         const std::vector<platform::HttpCookiePtr>& cookies) {
  const auto page = signInUrl ? webUrl(*signInUrl) : std::nullopt;
  if (!page) return;
  sites_.insert(page->scheme() + "://" + siteHost(page->host()));
  for (const auto& cookie : cookies) {
    if (!cookie) continue;
    std::string domain = platform::toLowerAscii(cookie->domain());
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    if (!domain.empty()) sites_.insert(page->scheme() + "://" + siteHost(domain));
  }
}

std::optional<std::string> SignInSites::siteOf(std::string_view text) {
  const auto url = webUrl(text);
  if (!url) return std::nullopt;
  return url->scheme() + "://" + siteHost(url->host());
}

bool SignInSites::contains(std::string_view url) const {
  const auto site = siteOf(url);
  return site && sites_.count(*site) > 0;
}

}  // namespace ztk::detail
