#include "Services/Rest/RestSettingsService.h"

#include <vector>

#include "Common/NSStringAdditions.h"
#include "Model/RecordFields.h"
#include "Services/Rest/RestBuildSettings.h"

namespace ztk::detail {

RestSettingsService& RestSettingsService::shared() {
  static auto* instance = new RestSettingsService();
  return *instance;
}

RestSettingsService::RestSettingsService() {
  setAppToken(settings::defaultAppToken);
  configureUrls();
}

void RestSettingsService::configureUrls() {
  auto prefix = domainPrefix();
  std::string p = isNullOrWhiteSpace(prefix) ? std::string() : *prefix;
  setGblRestUrl("https://" + p + settings::contentHost + "/api/v1/");
  setWsaRestUrl("https://" + p + settings::accountHost + "/v1/");
}

void RestSettingsService::setDomainPrefixAndAppToken(std::optional<std::string> prefix, std::string token) {
  setAppToken(std::move(token));
  setDomainPrefix(std::move(prefix));
  configureUrls();
}

std::string RestSettingsService::buildCDSUrlFromBase(const std::string& base) { return base + "/api/v10/"; }

std::optional<platform::UrlSessionProxy> RestSettingsService::sessionProxy() const {
  const auto port = proxyPort();
  const auto host = proxyHost();
  if (!port || !host || host->empty()) return std::nullopt;
  const auto number = proxyPortNumber(*port);
  if (!number) return std::nullopt;
  return platform::UrlSessionProxy{*host, *number};
}

std::optional<std::uint16_t> RestSettingsService::proxyPortNumber(const Json& port) {
  // A port is a number; one outside the TCP range names no proxy at all.
  const auto number = record::integerValue(port);
  if (!number || *number <= 0 || *number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

bool RestSettingsService::isControlledDomain(const platform::Url& url) const {
  const std::string& host = url.host();
  if (host.empty()) return false;
  return host.ends_with(settings::accountDomainSuffix) || host.ends_with(settings::contentDomainSuffix);
}

bool RestSettingsService::isControlledDomain(const std::optional<platform::Url>& url) const {
  return url && isControlledDomain(*url);
}

RestSettingsService::ObserverId RestSettingsService::addObserver(Observer observer) {
  std::lock_guard lock(observersMutex_);
  ObserverId id = nextObserverId_++;
  observers_.emplace(id, std::make_shared<const Observer>(std::move(observer)));
  return id;
}

void RestSettingsService::removeObserver(ObserverId id) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(id);
}

void RestSettingsService::notify(const std::string& key) {
  std::vector<std::shared_ptr<const Observer>> observers;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) {
    if (*observer) (*observer)(key);
  }
}

template <class T, class V>
void RestSettingsService::assign(T& field, V&& value, const char* key) {
  {
    std::lock_guard lock(mutex_);
    field = std::forward<V>(value);
  }
  notify(key);
}

std::optional<std::string> RestSettingsService::proxyHost() const {
  std::lock_guard lock(mutex_);
  return proxyHost_;
}
void RestSettingsService::setProxyHost(std::optional<std::string> host) {
  assign(proxyHost_, std::move(host), kProxyHostKey);
}

std::optional<Json> RestSettingsService::proxyPort() const {
  std::lock_guard lock(mutex_);
  return proxyPort_;
}
void RestSettingsService::setProxyPort(std::optional<Json> port) { assign(proxyPort_, std::move(port), kProxyPortKey); }

std::optional<std::string> RestSettingsService::domainPrefix() const {
  std::lock_guard lock(mutex_);
  return domainPrefix_;
}
void RestSettingsService::setDomainPrefix(std::optional<std::string> prefix) {
  assign(domainPrefix_, std::move(prefix), kDomainPrefixKey);
}

std::string RestSettingsService::gblRestUrl() const {
  std::lock_guard lock(mutex_);
  return gblRestUrl_;
}
void RestSettingsService::setGblRestUrl(std::string url) { assign(gblRestUrl_, std::move(url), kGblRestUrlKey); }

std::string RestSettingsService::wsaRestUrl() const {
  std::lock_guard lock(mutex_);
  return wsaRestUrl_;
}
void RestSettingsService::setWsaRestUrl(std::string url) { assign(wsaRestUrl_, std::move(url), kWsaRestUrlKey); }

std::string RestSettingsService::appToken() const {
  std::lock_guard lock(mutex_);
  return appToken_;
}
void RestSettingsService::setAppToken(std::string token) { assign(appToken_, std::move(token), kAppTokenKey); }

std::optional<std::string> RestSettingsService::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}
void RestSettingsService::setApiKey(std::optional<std::string> key) { assign(apiKey_, std::move(key), kApiKeyKey); }

UserTokensPtr RestSettingsService::userTokens() const {
  std::lock_guard lock(mutex_);
  return userTokens_;
}
void RestSettingsService::setUserTokens(UserTokensPtr tokens) {
  assign(userTokens_, std::move(tokens), kUserTokensKey);
}

std::shared_ptr<TokenDelegate> RestSettingsService::tokenDelegate() const {
  std::lock_guard lock(mutex_);
  return tokenDelegate_;
}
void RestSettingsService::setTokenDelegate(std::shared_ptr<TokenDelegate> delegate) {
  assign(tokenDelegate_, std::move(delegate), kTokenDelegateKey);
}

}  // namespace ztk::detail
