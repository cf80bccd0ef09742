#include "Platform/Dispatch/Timer.h"

#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/MainQueue.h"

namespace ztk::platform {

Timer::Timer(Private, std::chrono::nanoseconds interval, bool repeats, Callback callback)
    : interval_(interval), repeats_(repeats), callback_(std::move(callback)) {}

std::shared_ptr<Timer> Timer::scheduleOnce(std::chrono::nanoseconds delay, Callback callback) {
  auto timer = std::make_shared<Timer>(Private{}, delay, false, std::move(callback));
  timer->schedule();
  return timer;
}

std::shared_ptr<Timer> Timer::scheduleRepeating(std::chrono::nanoseconds interval, Callback callback) {
  // A repeating timer with no interval would spin the main queue.
  if (interval <= std::chrono::nanoseconds::zero()) interval = std::chrono::milliseconds(1);
  auto timer = std::make_shared<Timer>(Private{}, interval, true, std::move(callback));
  timer->schedule();
  return timer;
}

void Timer::schedule() {
  MainQueue::shared().postDelayed([self = shared_from_this()] { self->fire(); }, interval_);
}

void Timer::fire() {
  if (!valid_.load()) return;
  if (!repeats_) valid_.store(false);
  // A callback that throws is logged; a repeating timer keeps its schedule.
  if (callback_) runGuarded("a timer callback", [this] { callback_(*this); });
  if (repeats_ && valid_.load()) schedule();
}

}  // namespace ztk::platform
