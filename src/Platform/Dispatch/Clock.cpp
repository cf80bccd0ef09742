#include "Platform/Dispatch/Clock.h"

namespace ztk::platform {

namespace {
class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<Clock> Clock::system() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

ManualClock::ManualClock(time_point start) : now_(start) {}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::advance(duration by) {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    listeners = listeners_;
  }
  for (auto& listener : listeners) listener();
}

void ManualClock::addListener(std::function<void()> onAdvance) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(onAdvance));
}

}  // namespace ztk::platform
