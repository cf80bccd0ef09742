#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "Platform/Store/Keychain.h"

namespace ztk::test {

// A keychain held in memory, matching by the same rule as the real back ends. A test can
// make the next call of one operation fail with a chosen status, and can look at the items.
class InMemoryKeychain final : public platform::KeychainPort {
 public:
  enum class Operation { Add, CopyMatching, Remove };

  platform::KeychainStatus add(const platform::KeychainItem& item) override;
  platform::KeychainStatus copyMatching(const platform::KeychainQuery& query,
                                        std::vector<platform::KeychainItem>& results) override;
  platform::KeychainStatus remove(const platform::KeychainQuery& query) override;

  // The next call of `operation` returns `status` and changes nothing; later calls work.
  void failNext(Operation operation, platform::KeychainStatus status);

  std::vector<platform::KeychainItem> items() const;

 private:
  bool takeFailure(Operation operation, platform::KeychainStatus& status);

  mutable std::mutex mutex_;
  std::vector<platform::KeychainItem> items_;
  std::map<Operation, platform::KeychainStatus> failures_;
};

}  // namespace ztk::test
