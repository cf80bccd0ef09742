#include "Platform/Store/Keychain.h"

#include "Platform/Log/Log.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/SecretServiceKeychain.h"

namespace ztk::platform {

bool keychainQueryMatches(const KeychainQuery& query, const KeychainItem& item) {
  if (query.service && *query.service != item.service) return false;
  if (query.account && *query.account != item.account) return false;
  if (query.accessible && *query.accessible != item.accessible) return false;
  if (query.tag && !(item.tagged && item.tags.contains(*query.tag))) return false;
  if (query.tagged && !item.tagged) return false;
  return query.synchronizable.value_or(false) == item.synchronizable;
}

bool keychainSameIdentity(const KeychainItem& a, const KeychainItem& b) {
  return a.service == b.service && a.account == b.account && a.synchronizable == b.synchronizable;
}

std::shared_ptr<KeychainPort> defaultKeychain() {
  static const std::shared_ptr<KeychainPort> keychain = []() -> std::shared_ptr<KeychainPort> {
    if (SecretServiceKeychain::available()) {
      ZTK_LOG_INFO("Keychain items are kept by the Secret Service of the session");
      return std::make_shared<SecretServiceKeychain>();
    }
    ZTK_LOG_INFO("No Secret Service answers on the session bus; keychain items are kept in '{}'",
                 FileKeychain::defaultDirectory().string());
    return std::make_shared<FileKeychain>();
  }();
  return keychain;
}

}  // namespace ztk::platform
