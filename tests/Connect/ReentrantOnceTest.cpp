// The two-step singleton behind Connect::shared(): a second request from the thread that is
// finishing the object (a task run while it turns the main queue) must not deadlock.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "Connect/ReentrantOnce.h"
#include "support/MainQueuePump.h"

namespace ztk::detail {
namespace {

struct Thing {
  int completed = 0;
};

TEST(ReentrantOnce, ARequestFromTheFinishingThreadGetsTheObjectBeingFinished) {
  ReentrantOnce<Thing> once;
  platform::MainQueue::shared().bindToCurrentThread();
  int made = 0;
  Thing* reentrant = nullptr;
  int completedSeenByReentrant = -1;
  auto make = [&] {
    ++made;
    return std::make_unique<Thing>();
  };
  std::function<void(Thing&)> complete;
  complete = [&](Thing& thing) {
    // As the user-agent wait does: turn the main queue while finishing.
    platform::MainQueue::shared().post([&] {
      reentrant = &once.get(make, complete);
      completedSeenByReentrant = reentrant->completed;
    });
    test::pumpUntil([&] { return reentrant != nullptr; });
    ++thing.completed;
  };
  Thing& thing = once.get(make, complete);
  EXPECT_EQ(reentrant, &thing);
  EXPECT_EQ(completedSeenByReentrant, 0) << "handed out before it was finished";
  EXPECT_EQ(thing.completed, 1);
  EXPECT_EQ(&once.get(make, complete), &thing);
  EXPECT_EQ(made, 1);
}

TEST(ReentrantOnce, OtherThreadsWaitUntilItIsFinished) {
  ReentrantOnce<Thing> once;
  std::promise<void> entered, release;
  auto make = [] { return std::make_unique<Thing>(); };
  auto complete = [&](Thing& thing) {
    entered.set_value();
    release.get_future().wait();
    thing.completed = 1;
  };
  std::thread first([&] { once.get(make, complete); });
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return once.get(make, complete).completed; });
  release.set_value();
  EXPECT_EQ(second.get(), 1);
  first.join();
}

TEST(ReentrantOnce, AFailedCompletionIsTriedAgain) {
  ReentrantOnce<Thing> once;
  int attempts = 0;
  auto make = [] { return std::make_unique<Thing>(); };
  auto complete = [&](Thing& thing) {
    if (++attempts == 1) throw std::runtime_error("no services");
    thing.completed = attempts;
  };
  EXPECT_THROW(once.get(make, complete), std::runtime_error);
  EXPECT_EQ(once.get(make, complete).completed, 2);
}

}  // namespace
}  // namespace ztk::detail
