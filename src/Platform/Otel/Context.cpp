#include "Platform/Otel/Context.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace ztk::platform::otel {

namespace {

std::atomic<std::uint64_t> nextManagerId{1};
std::atomic<bool> anyValueSet{false};

struct Stacks {
  std::vector<ContextValue> values[2];
};

// This thread's stacks, per manager.
std::map<std::uint64_t, Stacks>& threadStacks() {
  thread_local std::map<std::uint64_t, Stacks> stacks;
  return stacks;
}

std::vector<ContextValue>& stackOf(std::uint64_t manager, ContextKey key) {
  return threadStacks()[manager].values[static_cast<int>(key)];
}

}  // namespace

std::optional<ContextKey> contextKey(long long number) {
  if (number == 0) return ContextKey::ActiveSpan;
  if (number == 1) return ContextKey::Baggage;
  return std::nullopt;
}

void ContextManager::withValue(ContextKey key, ContextValue value, const std::function<void()>& work) {
  setCurrentValue(key, value);
  try {
    if (work) work();
  } catch (...) {
    removeValue(key, value);
    throw;
  }
  removeValue(key, value);
}

ThreadContextManager::ThreadContextManager() : id_(nextManagerId++) {}

std::optional<ContextValue> ThreadContextManager::currentValue(ContextKey key) {
  auto& stacks = threadStacks();
  auto found = stacks.find(id_);
  if (found == stacks.end()) return std::nullopt;
  const auto& stack = found->second.values[static_cast<int>(key)];
  if (stack.empty()) return std::nullopt;
  return stack.back();
}

void ThreadContextManager::setCurrentValue(ContextKey key, ContextValue value) {
  anyValueSet.store(true, std::memory_order_relaxed);
  stackOf(id_, key).push_back(std::move(value));
}

bool ThreadContextManager::everSet() { return anyValueSet.load(std::memory_order_relaxed); }

void ThreadContextManager::removeValue(ContextKey key, const ContextValue& value) {
  auto& stacks = threadStacks();
  auto found = stacks.find(id_);
  if (found == stacks.end()) return;
  auto& stack = found->second.values[static_cast<int>(key)];
  auto it = std::find(stack.rbegin(), stack.rend(), value);
  if (it != stack.rend()) stack.erase(std::next(it).base());
  if (found->second.values[0].empty() && found->second.values[1].empty()) stacks.erase(found);
}

}  // namespace ztk::platform::otel
