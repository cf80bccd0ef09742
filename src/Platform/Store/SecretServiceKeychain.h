#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Store/HostApplication.h"
#include "Platform/Store/Keychain.h"
#include "Platform/Store/PrivateDirectory.h"

namespace ztk::platform {

// The keychain kept by the session's Secret Service (through libsecret), the standard
// safe store of a Linux desktop. Each item is one secret of the schema
// "org.zandrel.TetherKit.GenericPassword" in the default collection, with a fixed label.
// Its attribute "application" holds the host application's key (HostApplication.h), which
// every search and deletion names: one application never finds or deletes another's items,
// nor items stored without the attribute. Service, account and the flags are its other
// searchable attributes. The generic bytes, the data bytes and the tags themselves travel
// together as the secret, because the generic bytes can carry remembered sign-in fields and
// attributes are stored unencrypted. A secret is decoded only within the same bounds as the
// file store's file; one that is not readable is skipped.
//
// Each tag is one more attribute, named by the tag's HMAC-SHA-256 under a key of the
// application's own ("tag:<hex>"), and a tagged item carries "tagged", a digest of that key.
// Any program of the session can read the attributes, also of a locked collection, and the
// tags stand for names it can guess (a channel's setting key, from the catalogue): without
// the key it can match none of them. The key is 32 random bytes in the file "tag-key" of
// `lockDirectory`, which only the user can read, made once, while the lock below is held, so
// that two processes of the application never make two. Without a readable key (lost,
// damaged, or no regular file) no tag can be searched: the items count as not tagged, and an
// item is stored without tags until a key can be made. When none can be had (the file is no
// regular file or cannot be read, or the folder cannot be opened or written), that is logged
// once in a process, and the store's callers learn it from tagGenerationForWriting().
// forgetTagKey() removes the file.
//
// exists() and matchingItems() are one search request to the service, by attributes: it
// reads no secret and unlocks nothing, so it answers at once also while the keyring is locked.
// matchingItems() names the items by their paths.
//
// The Secret Service knows no transactions, so exclusively() orders the processes of the
// application with the lock file "keychain.lock" in `lockDirectory` (the file store's
// directory by default).
class SecretServiceKeychain final : public KeychainPort {
 public:
  // Whether a Secret Service answers on the session bus (asked with a bounded wait).
  static bool available();

  // The items of `application` (a key of applicationKey(); this process's by default).
  explicit SecretServiceKeychain(std::filesystem::path lockDirectory = defaultLockDirectory(),
                                 std::string application = hostApplication().key);

  KeychainStatus add(const KeychainItem& item) override;
  KeychainStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) override;
  KeychainStatus remove(const KeychainQuery& query) override;
  KeychainStatus exists(const KeychainQuery& query) override;
  std::optional<std::string> matchingItems(const KeychainQuery& query) override;
  std::optional<bool> hasTagOfBefore(const KeychainQuery& query) override;
  void exclusively(const std::function<void()>& body) override;
  std::optional<std::string> tagGeneration() override;
  std::optional<std::string> tagGenerationForWriting() override;
  void forgetTagKey() override;

  static constexpr const char* TagKeyFileName = "tag-key";
  static constexpr std::size_t TagKeyBytes = 32;

  // The generic and data bytes of a secret, or none when the secret is not one of ours in a
  // readable form. Never throws.
  struct SecretParts {
    std::optional<KeychainBytes> generic;
    std::optional<KeychainBytes> data;
    std::set<std::string> tags;
    bool tagsListed = false;  // false for a secret stored before items carried tags
  };
  static std::optional<SecretParts> decodeSecret(std::string_view secret);
  static std::filesystem::path defaultLockDirectory();

  // Deletes the items of the SDK's schema that name no application: the ones every host
  // application of the user shared before each had its own. Other programs' items and every
  // application's own stay. It asks for no unlock, so it shows no prompt: an item in a locked
  // collection, which the service does not delete, stays (logged) until a reset finds it
  // unlocked. Answers how many went; failures are logged.
  static std::size_t removeItemsOfNoApplication();

 private:
  // The paths of the matching items, as exists() finds them.
  KeychainStatus searchPaths(const KeychainQuery& query, std::vector<std::string>& paths);
  // The lock directory, opened on first use; null when it cannot be (said by noteNoTagKey()).
  const PrivateDirectory* directory();
  // The key file as the folder holds it, and the key when the file is one: a larger file is
  // not read at all, and a file of another size is no key of ours.
  std::optional<std::string> readTagKey(const PrivateDirectory& dir, PrivateDirectory::ReadResult& result);
  // Logs, once in the process for the lock directory, that no key can be had, and why.
  void noteNoTagKey(const std::string& why);
  // The key of the tag digests as stored; none when there is none or it cannot be read.
  std::optional<std::string> tagKey();
  // The same, but made first when there is none or the stored one is damaged, while this
  // process holds the lock; without the lock no key is made.
  std::optional<std::string> tagKeyForWriting();

  std::string application_;
  std::filesystem::path lockDirectory_;
  std::recursive_mutex mutex_;  // orders exclusively() between threads
  std::mutex directoryMutex_;   // guards directory_; taken inside mutex_, never around it
  std::optional<PrivateDirectory> directory_;
  std::optional<PrivateDirectory::Lock> held_;
  bool warnedNoLock_ = false;
};

}  // namespace ztk::platform
