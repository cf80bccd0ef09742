#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Store/Keychain.h"
#include "Platform/Store/PrivateDirectory.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// An item's bytes in a stored JSON record: binary, or null for none.
Json bytesToJson(const std::optional<KeychainBytes>& bytes);
// An item's tags from a stored JSON record, its "tags" list of texts; a record written before
// items had tags has none (and its item is not tagged). False when the list is not one of texts.
bool tagsFromJson(const Json& record, std::set<std::string>& tags);

// The keychain of a machine without a Secret Service: every item in one file, "keychain",
// in a private directory (0700, file 0600). The file is not encrypted: a key kept beside it
// would protect nothing, so its safety is the directory's permissions.
//
// Each operation reads the file afresh under a lock across processes, and a change replaces
// the whole file atomically, so a crash leaves either the old or the new contents; for steps
// made of several operations, exclusively() holds that lock throughout. A file that cannot be
// read as a keychain (whatever it holds: damage, a foreign format, more than MaxFileBytes,
// nesting beyond the decoder's bound) is moved aside and logged; the store then starts empty.
class FileKeychain final : public KeychainPort {
 public:
  // The default directory is the host application's folder in the user's data directory
  // (HostApplication.h): the items of one application are not another's.
  static std::filesystem::path defaultDirectory();
  explicit FileKeychain(std::filesystem::path directory = defaultDirectory());

  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) override;
  KeychainStatus remove(const KeychainQuery& query) override;
  // Reads the file as copyMatching does: it holds nothing locked or kept apart.
  KeychainStatus exists(const KeychainQuery& query) override;
  // Holds the lock across processes (and this store's own mutex) while `body` runs.
  void exclusively(const std::function<void()>& body) override;

  // The items of a keychain file, or none when the bytes are not one. Never throws.
  static std::optional<std::vector<KeychainItem>> decode(std::string_view contents);
  static std::string encode(const std::vector<KeychainItem>& items);

  static constexpr const char* FileName = "keychain";
  static constexpr const char* LockName = "keychain.lock";
  // Far above what the SDK stores; a larger file is not read.
  static constexpr std::size_t MaxFileBytes = std::size_t{16} << 20;

 private:
  const PrivateDirectory* directory();
  // The lock of one operation: none needed (returned as true) while exclusively() holds it.
  bool lockForOperation(const PrivateDirectory& dir, std::optional<PrivateDirectory::Lock>& lock);
  bool load(const PrivateDirectory& dir, std::vector<KeychainItem>& items);
  bool store(const PrivateDirectory& dir, const std::vector<KeychainItem>& items);

  std::filesystem::path path_;
  std::recursive_mutex mutex_;
  std::optional<PrivateDirectory> directory_;
  std::optional<PrivateDirectory::Lock> held_;  // while exclusively() runs
};

}  // namespace ztk::platform
