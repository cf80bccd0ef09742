#pragma once

#include <chrono>
#include <functional>

#include "Platform/Dispatch/MainQueue.h"

namespace ztk::test {

// Pumps the main queue on the test thread until `done` holds; false after `timeout`. The
// time-out only bounds a test that fails: a loaded machine may take seconds for what is
// quick alone (a real web view's first script waits for its web process to start).
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return platform::MainQueue::shared().runUntil(done, timeout);
}

// The bound of a wait of the real-screen tests (a web view's process starting, a page loading,
// a paint), which a loaded machine stretches most.
inline constexpr std::chrono::milliseconds kRealScreenWait = std::chrono::seconds(60);

// Runs everything that is queued on the main queue now and whatever that posts at once.
inline void pumpPending() {
  auto& main = platform::MainQueue::shared();
  main.runUntil([&] { return main.drain() == 0; }, std::chrono::milliseconds(1000));
}

}  // namespace ztk::test
