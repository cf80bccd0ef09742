#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "support/MainQueuePump.h"

using namespace std::chrono_literals;
using ztk::platform::MainQueue;

namespace {

TEST(MainQueue, RunsPostsInOrderOnTheBoundThreadAndNeverSynchronously) {
  auto& main = MainQueue::shared();
  main.bindToCurrentThread();
  std::vector<int> order;
  bool ranInline = true;
  main.post([&] { order.push_back(1); });
  std::thread other([&] { main.post([&] { order.push_back(2); }); });
  other.join();
  main.post([&] {
    EXPECT_TRUE(main.isCurrent());
    order.push_back(3);
  });
  ranInline = !order.empty();
  EXPECT_FALSE(ranInline);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, DelayedItemsAndTimersFollowAnInjectedClock) {
  auto& main = MainQueue::shared();
  auto clock = std::make_shared<ztk::platform::ManualClock>();
  main.setClock(clock);
  std::vector<std::string> fired;
  main.postDelayed([&] { fired.push_back("late"); }, 2s);
  main.postDelayed([&] { fired.push_back("early"); }, 1s);
  int ticks = 0;
  auto timer = ztk::platform::Timer::scheduleRepeating(500ms, [&](ztk::platform::Timer& t) {
    if (++ticks == 3) t.invalidate();
  });
  ztk::test::pumpPending();
  EXPECT_TRUE(fired.empty());
  clock->advance(1s);
  ztk::test::pumpPending();
  EXPECT_EQ(fired, (std::vector<std::string>{"early"}));
  EXPECT_EQ(ticks, 1);  // the timer fired at 0.5 s; 1.0 s was due too but it re-arms from when it ran
  for (int i = 0; i < 6; ++i) {
    clock->advance(500ms);
    ztk::test::pumpPending();
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer->isValid());
  main.setClock(nullptr);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
  auto queue = ztk::platform::makeSerialQueue("test.serial");
  std::mutex mutex;
  std::vector<int> seen;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) {
    queue->post([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      EXPECT_TRUE(queue->isCurrent());
      {
        std::lock_guard lock(mutex);
        seen.push_back(i);
      }
      inside.fetch_sub(1);
      done.fetch_add(1);
    });
  }
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return done.load() == 200; }));
  EXPECT_FALSE(overlapped.load());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

// A thread may run a task itself as an idle serial queue's next task; one posted meanwhile
// waits for it and runs after it, on the queue. A busy serial queue, or another kind, leaves
// the task to be posted.
TEST(SerialQueue, RunsATaskHereOnlyWhenIdle) {
  auto queue = ztk::platform::makeSerialQueue("test.serial.here");
  std::vector<std::string> order;
  std::atomic<bool> postedRan{false};
  bool current = false;
  ztk::platform::Task task = [&] {
    current = queue->isCurrent();
    queue->post([&] {
      order.push_back("posted");
      postedRan = true;
    });
    order.push_back("here");
  };
  EXPECT_TRUE(queue->runHereIfIdle(task));
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return postedRan.load(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"here", "posted"}));

  std::atomic<bool> release{false}, blockerRan{false};
  queue->post([&] {
    while (!release) {
    }
    blockerRan = true;
  });
  int calls = 0;
  ztk::platform::Task refused = [&] { ++calls; };
  EXPECT_FALSE(queue->runHereIfIdle(refused));
  EXPECT_FALSE(ztk::platform::makeConcurrentQueue("test.concurrent.here")->runHereIfIdle(refused));
  release = true;
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return blockerRan.load(); }));
  refused();  // left as it was
  EXPECT_EQ(calls, 1);
}

// An asynchronous unit that finishes only when the test says so.
class ManualOperation : public ztk::platform::Operation {
 public:
  explicit ManualOperation(std::function<void(ManualOperation&)> onStart) : onStart_(std::move(onStart)) {}
  void start() override {
    willChange("isExecuting");
    executing_ = true;
    didChange("isExecuting");
    onStart_(*this);
  }
  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override { return executing_; }
  bool isFinished() const override { return finished_; }
  void finish() {
    willChange("isExecuting");
    willChange("isFinished");
    executing_ = false;
    finished_ = true;
    didChange("isFinished");
    didChange("isExecuting");
  }

 private:
  std::function<void(ManualOperation&)> onStart_;
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
};

TEST(OperationQueue, KeepsItsWidthAndStartsInOrder) {
  ztk::platform::OperationQueue queue("test.width5", 5, ztk::platform::makeConcurrentQueue("test.c"));
  std::mutex mutex;
  std::vector<std::shared_ptr<ManualOperation>> started;
  std::vector<std::shared_ptr<ManualOperation>> all;
  for (int i = 0; i < 6; ++i) {
    auto op = std::make_shared<ManualOperation>([&](ManualOperation& self) {
      std::lock_guard lock(mutex);
      for (auto& o : all)
        if (o.get() == &self) started.push_back(o);
    });
    all.push_back(op);
  }
  for (auto& op : all) queue.addOperation(op);
  auto startedCount = [&] {
    std::lock_guard lock(mutex);
    return started.size();
  };
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return startedCount() == 5; }));
  EXPECT_FALSE(ztk::test::pumpUntil([&] { return startedCount() == 6; }, 50ms));
  all[2]->finish();
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return startedCount() == 6; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(started.back(), all[5]);
  }
  for (auto& op : all)
    if (!op->isFinished()) op->finish();
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return queue.operationCount() == 0; }));
}

// What is ahead of a unit: the unit in flight and those added before it, not those after it;
// nothing is ahead of a unit that has finished.
TEST(OperationQueue, TellsWhetherEveryUnitUpToOnePassesATest) {
  ztk::platform::OperationQueue queue("test.ahead", 1, ztk::platform::makeSerialQueue("test.ahead"));
  std::atomic<bool> firstStarted{false};
  std::vector<std::shared_ptr<ManualOperation>> units;
  for (int i = 0; i < 4; ++i) {
    units.push_back(std::make_shared<ManualOperation>([&firstStarted](ManualOperation&) { firstStarted = true; }));
  }
  for (auto& unit : units) queue.addOperation(unit);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return firstStarted.load(); }));
  auto allBut = [&](int refused) {
    return [&units, refused](const ztk::platform::Operation& unit) { return &unit != units[refused].get(); };
  };
  EXPECT_TRUE(queue.everyUnitUpTo(*units[2], allBut(3))) << "the one after it is not ahead";
  EXPECT_FALSE(queue.everyUnitUpTo(*units[2], allBut(2))) << "the unit itself";
  EXPECT_FALSE(queue.everyUnitUpTo(*units[2], allBut(1))) << "one waiting ahead of it";
  EXPECT_FALSE(queue.everyUnitUpTo(*units[2], allBut(0))) << "the one in flight";
  EXPECT_FALSE(queue.everyUnitUpTo(*units[0], allBut(0)));
  EXPECT_TRUE(queue.everyUnitUpTo(*units[0], allBut(1)));

  units[0]->finish();
  EXPECT_TRUE(queue.everyUnitUpTo(*units[0], [](const ztk::platform::Operation&) { return false; }))
      << "one that has finished";
  EXPECT_TRUE(queue.everyUnitUpTo(*units[2], allBut(0)));
  for (std::size_t i = 1; i < units.size(); ++i) {
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return units[i]->isExecuting(); }));
    units[i]->finish();
  }
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return queue.operationCount() == 0; }));
}

TEST(OperationQueue, AUnitAddedFromInsideABodyRunsAfterItWithoutDeadlock) {
  ztk::platform::OperationQueue queue("test.serialops", 1, ztk::platform::makeSerialQueue("test.s"));
  std::vector<std::string> events;
  std::mutex mutex;
  auto record = [&](std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  };
  std::shared_ptr<ManualOperation> inner = std::make_shared<ManualOperation>([&](ManualOperation& self) {
    record("inner");
    self.finish();
  });
  auto outer = std::make_shared<ManualOperation>([&](ManualOperation& self) {
    record("outer start");
    queue.addOperation(inner);
    record("outer end");
    self.finish();
  });
  queue.addOperation(outer);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return inner->isFinished(); }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"outer start", "outer end", "inner"}));
}

}  // namespace
