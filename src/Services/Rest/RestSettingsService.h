#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Net/Url.h"
#include "Platform/Net/UrlSession.h"
#include "Services/Rest/UserTokens.h"
#include "ZandrelTetherKit/Json.h"
#include "ZandrelTetherKit/TokenDelegate.h"

namespace ztk::detail {

// Where and as whom the REST layer talks: the base URLs of the content ("gbl") and account
// ("wsa") back-ends built from the domain prefix, the application token and API key sent as
// headers, the proxy, the user's tokens and the host's token delegate. Nothing is kept
// between runs.
//
// Every read and write of a property is whole (one lock per access, no larger unit), and
// every assignment is announced to the observers, also when the new value equals the old
// one. Observers are called on the writing thread, after the write, outside the lock, with
// the property's name (the k...Key constants).
class RestSettingsService {
 public:
  static constexpr const char* kProxyHostKey = "proxyHost";
  static constexpr const char* kProxyPortKey = "proxyPort";
  static constexpr const char* kDomainPrefixKey = "domainPrefix";
  static constexpr const char* kGblRestUrlKey = "gblRestUrl";
  static constexpr const char* kWsaRestUrlKey = "wsaRestUrl";
  static constexpr const char* kAppTokenKey = "appToken";
  static constexpr const char* kApiKeyKey = "apiKey";
  static constexpr const char* kUserTokensKey = "userTokens";
  static constexpr const char* kTokenDelegateKey = "tokenDelegate";

  using Observer = std::function<void(const std::string& key)>;
  using ObserverId = std::uint64_t;

  // Created on first use, never destroyed.
  static RestSettingsService& shared();

  // The default application token and the base URLs without prefix; everything else none.
  RestSettingsService();
  RestSettingsService(const RestSettingsService&) = delete;
  RestSettingsService& operator=(const RestSettingsService&) = delete;

  // Rebuilds both base URLs from the domain prefix. The prefix goes directly in front of
  // the host name; none or white space counts as no prefix.
  void configureUrls();
  // Sets the application token, then the prefix, then rebuilds the base URLs.
  void setDomainPrefixAndAppToken(std::optional<std::string> prefix, std::string token);

  // The content back-end's API base under a content base: base + "/api/v10/", unchanged
  // otherwise.
  static std::string buildCDSUrlFromBase(const std::string& base);
  // True when the URL's host ends in the account or the content domain suffix (a plain,
  // case-sensitive comparison; the suffix starts with a dot, so the bare registered domain
  // is not controlled).
  bool isControlledDomain(const platform::Url& url) const;
  bool isControlledDomain(const std::optional<platform::Url>& url) const;

  // The proxy both HTTP clients send through: only a non-empty host with a port number in
  // the TCP range names one.
  std::optional<platform::UrlSessionProxy> sessionProxy() const;
  // The port a proxy port value names: a number from 1 to 65535, else none.
  static std::optional<std::uint16_t> proxyPortNumber(const Json& port);

  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

  std::optional<std::string> proxyHost() const;
  void setProxyHost(std::optional<std::string> host);
  // Any value; only a number is used as a port.
  std::optional<Json> proxyPort() const;
  void setProxyPort(std::optional<Json> port);
  std::optional<std::string> domainPrefix() const;
  void setDomainPrefix(std::optional<std::string> prefix);
  std::string gblRestUrl() const;
  void setGblRestUrl(std::string url);
  std::string wsaRestUrl() const;
  void setWsaRestUrl(std::string url);
  std::string appToken() const;
  void setAppToken(std::string token);
  std::optional<std::string> apiKey() const;
  void setApiKey(std::optional<std::string> key);
  UserTokensPtr userTokens() const;
  void setUserTokens(UserTokensPtr tokens);
  std::shared_ptr<TokenDelegate> tokenDelegate() const;
  void setTokenDelegate(std::shared_ptr<TokenDelegate> delegate);

  // Whether the host has configured the SDK: configure() has applied its options once.
  // Until then requests go to the built-in back-end hosts without a key, tokens or proxy.
  // Not a property: nothing observes it.
  bool isConfigured() const { return configured_.load(); }
  void setConfigured() { configured_.store(true); }

 private:
  template <class T, class V>
  void assign(T& field, V&& value, const char* key);
  void notify(const std::string& key);

  mutable std::mutex mutex_;
  std::optional<std::string> proxyHost_;
  std::optional<Json> proxyPort_;
  std::optional<std::string> domainPrefix_;
  std::string gblRestUrl_;
  std::string wsaRestUrl_;
  std::string appToken_;
  std::optional<std::string> apiKey_;
  UserTokensPtr userTokens_;
  std::shared_ptr<TokenDelegate> tokenDelegate_;
  std::atomic<bool> configured_{false};

  mutable std::mutex observersMutex_;
  std::map<ObserverId, std::shared_ptr<const Observer>> observers_;
  ObserverId nextObserverId_ = 1;
};

}  // namespace ztk::detail
