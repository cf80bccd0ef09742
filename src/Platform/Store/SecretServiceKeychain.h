#pragma once

#include <vector>

#include "Platform/Store/Keychain.h"

namespace ztk::platform {

// The keychain kept by the session's Secret Service (through libsecret), the standard
// safe store of a Linux desktop. Each item is one secret of the schema
// "org.zandrel.TetherKit.GenericPassword" in the default collection, with a fixed label.
// Service, account and the flags are its searchable attributes; the generic bytes and the
// data bytes travel together as the secret, because the generic bytes can carry remembered
// sign-in fields and attributes are stored unencrypted.
class SecretServiceKeychain final : public KeychainPort {
 public:
  // Whether a Secret Service answers on the session bus (asked with a bounded wait).
  static bool available();

  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) override;
  KeychainStatus remove(const KeychainQuery& query) override;
};

}  // namespace ztk::platform
