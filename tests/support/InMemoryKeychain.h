#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Store/Keychain.h"

namespace ztk::test {

// A keychain held in memory, matching by the same rule as the real back ends. A test can
// make the next call of one operation fail with a chosen status, can count the calls of
// each operation, and can look at the items.
class InMemoryKeychain final : public platform::KeychainPort {
 public:
  enum class Operation { Add, CopyMatching, Remove, Exists };

  platform::KeychainStatus add(const platform::KeychainItem& item) override;
  platform::KeychainStatus copyMatching(const platform::KeychainQuery& query,
                                        std::vector<platform::KeychainItem>& results) override;
  platform::KeychainStatus remove(const platform::KeychainQuery& query) override;
  platform::KeychainStatus exists(const platform::KeychainQuery& query) override;

  // The next call of `operation` returns `status` and changes nothing; later calls work.
  void failNext(Operation operation, platform::KeychainStatus status);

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
};

}  // namespace ztk::test
