#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Store/Keychain.h"
#include "Platform/Store/PrivateDirectory.h"

namespace ztk::platform {

// The keychain of a machine without a Secret Service: every item in one file, "keychain",
// in a private directory (0700, file 0600). The file is not encrypted: a key kept beside it
// would protect nothing, so its safety is the directory's permissions.
//
// Each operation reads the file afresh under a lock across processes, and a change replaces
// the whole file atomically, so a crash leaves either the old or the new contents. A file
// that cannot be read as a keychain is moved aside and logged; the store then starts empty.
class FileKeychain final : public KeychainPort {
 public:
  // The default directory is "ZandrelTetherKit" in the user's data directory.
  static std::filesystem::path defaultDirectory();
  explicit FileKeychain(std::filesystem::path directory = defaultDirectory());

  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) override;
  KeychainStatus remove(const KeychainQuery& query) override;

  static constexpr const char* FileName = "keychain";
  static constexpr const char* LockName = "keychain.lock";

 private:
  const PrivateDirectory* directory();
  bool load(const PrivateDirectory& dir, std::vector<KeychainItem>& items);
  bool store(const PrivateDirectory& dir, const std::vector<KeychainItem>& items);

  std::filesystem::path path_;
  std::mutex mutex_;
  std::optional<PrivateDirectory> directory_;
};

}  // namespace ztk::platform
