#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <vector>

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform {

MainQueue& MainQueue::shared() {
  static MainQueue* queue = new MainQueue();  // posted to until exit; never destroyed
  return *queue;
}

void MainQueue::bindToCurrentThread() { thread_.store(std::this_thread::get_id()); }

bool MainQueue::isBound() const { return thread_.load() != std::thread::id{}; }

bool MainQueue::isCurrent() const { return isBound() && thread_.load() == std::this_thread::get_id(); }

void MainQueue::postDelayed(Task task, std::chrono::nanoseconds delay) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    const auto due =
        clock_->now() + std::chrono::duration_cast<Clock::duration>(
                            delay > std::chrono::nanoseconds::zero() ? delay : std::chrono::nanoseconds::zero());
    items_.emplace(due, std::move(task));
    ++generation_;
    hook = wakeupHook_;
  }
  changed_.notify_all();
  // The host's loop may throw from its hook; the post has happened all the same.
  if (hook) runGuarded("the main queue's wake-up hook", hook);
}

void MainQueue::wake() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    hook = wakeupHook_;
  }
  changed_.notify_all();
  if (hook) hook();
}

void MainQueue::setWait(Wait wait) {
  std::lock_guard lock(mutex_);
  wait_ = std::move(wait);
}

std::size_t MainQueue::drain() {
  std::vector<Task> due;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_->now();
    auto end = items_.upper_bound(now);
    for (auto it = items_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    items_.erase(items_.begin(), end);
  }
  // A task that throws (a host's completion handler may) is logged; the rest of the batch
  // still runs.
  for (auto& task : due) runGuarded("a task of the main queue", task);
  return due.size();
}

std::optional<Clock::time_point> MainQueue::nextDueTime() const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return items_.begin()->first;
}

void MainQueue::setWakeupHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  wakeupHook_ = std::move(hook);
}

void MainQueue::setClock(std::shared_ptr<Clock> clock) {
  if (auto* manual = dynamic_cast<ManualClock*>(clock.get())) manual->addListener([this] { wake(); });
  std::lock_guard lock(mutex_);
  clock_ = clock ? std::move(clock) : Clock::system();
}

std::shared_ptr<Clock> MainQueue::clock() const {
  std::lock_guard lock(mutex_);
  return clock_;
}

void MainQueue::waitForWork(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  const auto seen = generation_;
  auto woken = [&] { return generation_ != seen || quit_.load(); };
  std::optional<std::chrono::steady_clock::time_point> until = deadline;
  if (!items_.empty()) {
    const auto now = clock_->now();
    const auto next = items_.begin()->first;
    if (next <= now) return;
    // A manual clock moves only by advance(), which wakes us; real time tells nothing.
    if (!clock_->isManual()) {
      const auto real = std::chrono::steady_clock::now() + (next - now);
      if (!until || real < *until) until = real;
    }
  }
  if (wait_) {
    auto wait = wait_;
    lock.unlock();
    wait(until);
    return;
  }
  if (until) {
    changed_.wait_until(lock, *until, woken);
  } else {
    changed_.wait(lock, woken);
  }
}

void MainQueue::run() {
  if (!isBound()) bindToCurrentThread();
  quit_.store(false);
  while (!quit_.load()) {
    drain();
    if (quit_.load()) break;
    waitForWork(std::nullopt);
  }
}

void MainQueue::quit() {
  quit_.store(true);
  wake();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (!isBound()) bindToCurrentThread();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // done() may also turn true through another thread that posts nothing here, so the
    // wait is cut into short slices.
    waitForWork(std::min(deadline, now + std::chrono::milliseconds(5)));
  }
}

}  // namespace ztk::platform
