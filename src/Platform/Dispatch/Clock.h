#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ztk::platform {

// The time source of the main queue's delayed items and timers. The system clock is
// monotonic; tests inject a ManualClock and move time forward themselves, so that
// delays and timers are tested without sleeping.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // A manual clock only moves when told to; waiters must not sleep on its differences.
  virtual bool isManual() const { return false; }

  static std::shared_ptr<Clock> system();
};

// A clock that stands still until advance() moves it. Listeners (the main queue) are told
// after each move so that items that became due run.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1));

  time_point now() const override;
  bool isManual() const override { return true; }
  void advance(duration by);
  void addListener(std::function<void()> onAdvance);

 private:
  mutable std::mutex mutex_;
  time_point now_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace ztk::platform
