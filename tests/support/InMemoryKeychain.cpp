#include "InMemoryKeychain.h"

#include <algorithm>

namespace ztk::test {

using platform::KeychainStatus;

bool InMemoryKeychain::takeFailure(Operation operation, KeychainStatus& status) {
  ++calls_[operation];
  auto it = failures_.find(operation);
  if (it == failures_.end()) return false;
  status = it->second;
  failures_.erase(it);
  return true;
}

KeychainStatus InMemoryKeychain::add(const platform::KeychainItem& item) {
  std::lock_guard guard(mutex_);
  if (KeychainStatus status{}; takeFailure(Operation::Add, status)) return status;
  if (locked_) return KeychainStatus::Failure;
  if (std::any_of(items_.begin(), items_.end(),
                  [&](const auto& other) { return platform::keychainSameIdentity(item, other); })) {
    return KeychainStatus::DuplicateItem;
  }
  if (item.tagged && !keyed_) {
    keyed_ = true;
    ++keys_;
  }
  items_.push_back(item);
  return KeychainStatus::Success;
}

KeychainStatus InMemoryKeychain::copyMatching(const platform::KeychainQuery& query,
                                              std::vector<platform::KeychainItem>& results) {
  std::lock_guard guard(mutex_);
  results.clear();
  if (KeychainStatus status{}; takeFailure(Operation::CopyMatching, status)) return status;
  if (locked_) return KeychainStatus::ItemNotFound;  // every match is skipped, as it cannot be read
  for (const auto& item : items_) {
    if (!platform::keychainQueryMatches(query, item)) continue;
    results.push_back(item);
    if (query.limit == platform::KeychainMatchLimit::One) break;
  }
  return results.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus InMemoryKeychain::remove(const platform::KeychainQuery& query) {
  std::lock_guard guard(mutex_);
  if (KeychainStatus status{}; takeFailure(Operation::Remove, status)) return status;
  if (locked_) {
    const bool any = std::any_of(items_.begin(), items_.end(),
                                 [&](const auto& item) { return platform::keychainQueryMatches(query, item); });
    return any ? KeychainStatus::Failure : KeychainStatus::ItemNotFound;
  }
  auto removed = std::erase_if(items_, [&](const auto& item) { return platform::keychainQueryMatches(query, item); });
  return removed == 0 ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus InMemoryKeychain::exists(const platform::KeychainQuery& query) {
  std::lock_guard guard(mutex_);
  if (KeychainStatus status{}; takeFailure(Operation::Exists, status)) return status;
  bool found = std::any_of(items_.begin(), items_.end(),
                           [&](const auto& item) { return platform::keychainQueryMatches(query, item); });
  return found ? KeychainStatus::Success : KeychainStatus::ItemNotFound;
}

std::optional<std::string> InMemoryKeychain::tagGeneration() {
  std::lock_guard guard(mutex_);
  if (!keyed_) return std::nullopt;
  return "key " + std::to_string(keys_);
}

std::optional<std::string> InMemoryKeychain::tagGenerationForWriting() {
  std::lock_guard guard(mutex_);
  if (!keyed_) {
    keyed_ = true;
    ++keys_;
  }
  return "key " + std::to_string(keys_);
}

void InMemoryKeychain::forgetTagKey() {
  std::lock_guard guard(mutex_);
  keyed_ = false;
  for (auto& item : items_) item.tagged = false;
}

std::size_t InMemoryKeychain::calls(Operation operation) const {
  std::lock_guard guard(mutex_);
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

void InMemoryKeychain::setLocked(bool locked) {
  std::lock_guard guard(mutex_);
  locked_ = locked;
}

void InMemoryKeychain::failNext(Operation operation, KeychainStatus status) {
  std::lock_guard guard(mutex_);
  failures_[operation] = status;
}

std::vector<platform::KeychainItem> InMemoryKeychain::items() const {
  std::lock_guard guard(mutex_);
  return items_;
}

}  // namespace ztk::test
