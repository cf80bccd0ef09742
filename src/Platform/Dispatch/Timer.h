#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace ztk::platform {

// A one-shot or repeating timer that fires on the main queue, timed by the main queue's
// clock. The main queue keeps a scheduled timer alive until it has fired for the last
// time or is invalidated, so the caller may drop its handle. invalidate() from any thread;
// after it returns on the main queue the callback is never called again. A callback that
// throws is logged and a repeating timer keeps firing.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  static std::shared_ptr<Timer> scheduleOnce(std::chrono::nanoseconds delay, Callback callback);
  static std::shared_ptr<Timer> scheduleRepeating(std::chrono::nanoseconds interval, Callback callback);

  void invalidate() { valid_.store(false); }
  bool isValid() const { return valid_.load(); }
  std::chrono::nanoseconds interval() const { return interval_; }

 private:
  struct Private {};

 public:
  Timer(Private, std::chrono::nanoseconds interval, bool repeats, Callback callback);

 private:
  void schedule();
  void fire();

  const std::chrono::nanoseconds interval_;
  const bool repeats_;
  Callback callback_;
  std::atomic<bool> valid_{true};
};

}  // namespace ztk::platform
