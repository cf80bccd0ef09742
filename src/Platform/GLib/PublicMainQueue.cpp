#include "Platform/Dispatch/MainQueue.h"
#include "Platform/GLib/GLibMainQueue.h"
#include "ZandrelTetherKit/MainQueue.h"

namespace ztk {

void MainQueue::bindToCurrentThread() { platform::MainQueue::shared().bindToCurrentThread(); }

void MainQueue::run() {
  platform::GLibMainQueue::attach();
  platform::MainQueue::shared().run();
}

void MainQueue::quit() { platform::MainQueue::shared().quit(); }

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  platform::GLibMainQueue::attach();
  return platform::MainQueue::shared().runUntil(done, timeout);
}

void MainQueue::post(std::function<void()> task) { platform::MainQueue::shared().post(std::move(task)); }

void MainQueue::attachToGLibMainContext() { platform::GLibMainQueue::attach(); }

void MainQueue::setWakeupHook(std::function<void()> hook) {
  platform::MainQueue::shared().setWakeupHook(std::move(hook));
}

std::size_t MainQueue::drain() { return platform::MainQueue::shared().drain(); }

std::optional<MainQueue::TimePoint> MainQueue::nextDueTime() { return platform::MainQueue::shared().nextDueTime(); }

}  // namespace ztk
