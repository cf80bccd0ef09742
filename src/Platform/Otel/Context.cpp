#include "Platform/Otel/Context.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace ztk::platform::otel {

namespace {

std::atomic<std::uint64_t> nextManagerId{1};
std::atomic<bool> anyValueSet{false};
// Orders every value set, over all threads, so that a removal finds the latest setting.
std::atomic<std::uint64_t> nextSetting{1};

struct Entry {
  ContextValue value;
  std::uint64_t setting;
};

struct Stacks {
  std::vector<Entry> values[2];
  bool empty() const { return values[0].empty() && values[1].empty(); }
};

// One thread's stacks, per manager. The thread itself reads and changes them; another thread
// only removes a value that was set here (see removeValue()), hence the lock.
struct ThreadStacks {
  std::mutex mutex;
  std::map<std::uint64_t, Stacks> byManager;

  // The latest setting of `value` under the key, or 0 when there is none. Lock held.
  std::uint64_t latest(std::uint64_t manager, ContextKey key, const ContextValue& value) const {
    auto found = byManager.find(manager);
    if (found == byManager.end()) return 0;
    const auto& stack = found->second.values[static_cast<int>(key)];
    auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Entry& e) { return e.value == value; });
    return it == stack.rend() ? 0 : it->setting;
  }
  // Removes the entry of that setting. Lock held.
  void erase(std::uint64_t manager, ContextKey key, std::uint64_t setting) {
    auto found = byManager.find(manager);
    if (found == byManager.end()) return;
    std::erase_if(found->second.values[static_cast<int>(key)], [&](const Entry& e) { return e.setting == setting; });
    if (found->second.empty()) byManager.erase(found);
  }
};

// The stacks of every thread that has used a context manager and is still running. Never
// destroyed: threads may end after the process's static objects are gone.
struct ThreadStackRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<ThreadStacks>> threads;
};

ThreadStackRegistry& registry() {
  static ThreadStackRegistry* instance = new ThreadStackRegistry;
  return *instance;
}

struct ThreadSlot {
  std::shared_ptr<ThreadStacks> stacks = std::make_shared<ThreadStacks>();
  ThreadSlot() {
    std::lock_guard lock(registry().mutex);
    registry().threads.push_back(stacks);
  }
  ~ThreadSlot() {
    std::lock_guard lock(registry().mutex);
    std::erase(registry().threads, stacks);
  }
};

ThreadStacks& threadStacks() {
  thread_local ThreadSlot slot;
  return *slot.stacks;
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
  auto& own = threadStacks();
  std::lock_guard lock(own.mutex);
  auto found = own.byManager.find(id_);
  if (found == own.byManager.end()) return std::nullopt;
  const auto& stack = found->second.values[static_cast<int>(key)];
  if (stack.empty()) return std::nullopt;
  return stack.back().value;
}

void ThreadContextManager::setCurrentValue(ContextKey key, ContextValue value) {
  anyValueSet.store(true, std::memory_order_relaxed);
  auto& own = threadStacks();
  std::lock_guard lock(own.mutex);
  own.byManager[id_].values[static_cast<int>(key)].push_back(Entry{std::move(value), nextSetting++});
}

bool ThreadContextManager::everSet() { return anyValueSet.load(std::memory_order_relaxed); }

void ThreadContextManager::removeValue(ContextKey key, const ContextValue& value) {
  {
    auto& own = threadStacks();
    std::lock_guard lock(own.mutex);
    if (auto setting = own.latest(id_, key, value)) return own.erase(id_, key, setting);
  }
  // Not set on this thread: a span ended elsewhere than where it was made current. It is
  // removed where it was set (its latest setting, should several threads hold it), so that
  // it stops being that thread's active span.
  std::vector<std::shared_ptr<ThreadStacks>> threads;
  {
    std::lock_guard lock(registry().mutex);
    threads = registry().threads;
  }
  std::shared_ptr<ThreadStacks> holder;
  std::uint64_t latest = 0;
  for (const auto& other : threads) {
    std::lock_guard lock(other->mutex);
    if (auto setting = other->latest(id_, key, value); setting > latest) {
      latest = setting;
      holder = other;
    }
  }
  if (!holder) return;
  std::lock_guard lock(holder->mutex);
  holder->erase(id_, key, latest);
}

}  // namespace ztk::platform::otel
