#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Store/Keychain.h"

namespace ztk::test {

// A keychain held in memory, matching by the same rule as the real back ends. Like the Secret
// Service, it keeps the tags searchable under a key: the first tagged item makes one, and
// forgetting it leaves every item stored before untagged. A test can make the next call of
// one operation fail with a chosen status, can lock it, can count the calls of each
// operation, and can look at the items.
class InMemoryKeychain final : public platform::KeychainPort {
 public:
  enum class Operation { Add, CopyMatching, Remove, Exists };

  platform::KeychainStatus add(const platform::KeychainItem& item) override;
  platform::KeychainStatus copyMatching(const platform::KeychainQuery& query,
                                        std::vector<platform::KeychainItem>& results) override;
  platform::KeychainStatus remove(const platform::KeychainQuery& query) override;
  platform::KeychainStatus exists(const platform::KeychainQuery& query) override;
  std::optional<std::string> tagGeneration() override;
  std::optional<std::string> tagGenerationForWriting() override;
  void forgetTagKey() override;

  // The next call of `operation` returns `status` and changes nothing; later calls work.
  void failNext(Operation operation, platform::KeychainStatus status);

  // While locked, the keychain acts as a locked Secret Service collection whose unlock is
  // refused: a search by attributes (exists) still finds the items, a read finds none, and
  // adding or removing an item fails.
  void setLocked(bool locked);

  // How often `operation` was called since this keychain was made.
  std::size_t calls(Operation operation) const;

  std::vector<platform::KeychainItem> items() const;

 private:
  // Counts the call, and takes the failure set for it.
  bool takeFailure(Operation operation, platform::KeychainStatus& status);

  mutable std::mutex mutex_;
  std::vector<platform::KeychainItem> items_;
  std::map<Operation, platform::KeychainStatus> failures_;
  std::map<Operation, std::size_t> calls_;
  bool locked_ = false;
  bool keyed_ = false;  // whether there is a key of the tags now
  unsigned keys_ = 0;   // how many were made
};

}  // namespace ztk::test
