#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace ztk::platform {

// The serial queue of the host's main thread: the SDK's logic, its screens and every
// completion handler run on it.
//
// The host binds it to its main thread and then either calls run(), which returns after
// quit(), or embeds it in a loop of its own: setWakeupHook() tells that loop that work was
// posted (called on the posting thread), nextDueTime() when the next delayed item falls
// due, and drain() runs what is due. Tasks run in due-time order, and in posting order for
// equal due times. Any thread may post; only the bound thread runs tasks.
class MainQueue final : public DispatchQueue {
 public:
  static MainQueue& shared();

  // Makes the calling thread the main thread. run() and runUntil() bind on first use.
  void bindToCurrentThread();
  bool isBound() const;

  void postDelayed(Task task, std::chrono::nanoseconds delay) override;
  bool isCurrent() const override;
  const std::string& label() const override { return label_; }

  // Runs until quit() is called; quit() from any thread.
  void run();
  void quit();

  // Runs every item that is due now, then returns how many ran. Items posted while it
  // runs are left for the next call, so a task that re-posts itself cannot starve the host.
  std::size_t drain();
  std::optional<Clock::time_point> nextDueTime() const;
  void setWakeupHook(std::function<void()> hook);

  // Pumps the queue on the calling (bound) thread until done() holds, checked after every
  // batch, or until the timeout passes in real time. Returns whether done() held. For tests
  // and for hosts that wait on a result.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The time source of delayed items; the system clock unless a test sets another.
  void setClock(std::shared_ptr<Clock> clock);
  std::shared_ptr<Clock> clock() const;

  // Wakes a waiting run() or runUntil() without posting anything; calls the wake-up hook.
  void wake();

  // How the bound thread blocks in run() and runUntil() until there is work: on a condition
  // variable unless an embedding sets a wait of its own (the GLib main loop, which must go on
  // dispatching its own sources meanwhile). The wait returns when the wake-up hook fires,
  // when `deadline` passes (none: no deadline), or earlier. Set on the bound thread.
  using Wait = std::function<void(std::optional<std::chrono::steady_clock::time_point> deadline)>;
  void setWait(Wait wait);

 private:
  MainQueue() = default;
  // Blocks until something is posted, the next item is due, or `deadline` passes.
  void waitForWork(std::optional<std::chrono::steady_clock::time_point> deadline);

  const std::string label_ = "ztk.main";
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, Task> items_;
  std::function<void()> wakeupHook_;
  Wait wait_;
  std::shared_ptr<Clock> clock_ = Clock::system();
  std::atomic<std::thread::id> thread_{};
  std::atomic<bool> quit_{false};
  std::uint64_t generation_ = 0;  // bumped by every post and wake
};

}  // namespace ztk::platform
