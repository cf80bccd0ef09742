// Every kind of queue survives a task that throws, whatever it throws: the fault is logged
// as an error line naming the thrown type (and its what()), and the next task still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "Platform/Dispatch/WorkerPool.h"
#include "ZandrelTetherKit/Exception.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"

namespace {

using namespace std::chrono_literals;
using ztk::platform::Task;

struct HostFault {};  // a host may throw anything, not only std::exception

struct Fault {
  const char* name;
  std::function<void()> raise;
  std::vector<std::string> logged;  // parts of the one error line it leaves
};

struct QueueKind {
  const char* name;
  std::function<void(Task)> post;
};

const Fault kFaults[] = {
    {"runtime_error", [] { throw std::runtime_error("boom"); }, {"std::runtime_error", "boom"}},
    {"sdk_exception", [] { throw ztk::Exception("Name", "the reason"); }, {"ztk::Exception", "the reason"}},
    {"int", [] { throw 42; }, {"threw int"}},
    {"foreign_type", [] { throw HostFault{}; }, {"HostFault"}},
};

const QueueKind kQueues[] = {
    {"main", [](Task t) { ztk::platform::MainQueue::shared().post(std::move(t)); }},
    {"main_delayed", [](Task t) { ztk::platform::MainQueue::shared().postDelayed(std::move(t), 1ms); }},
    {"serial",
     [](Task t) {
       static auto queue = ztk::platform::makeSerialQueue("test.faults.serial");
       queue->post(std::move(t));
     }},
    {"serial_delayed",
     [](Task t) {
       static auto queue = ztk::platform::makeSerialQueue("test.faults.serial.delayed");
       queue->postDelayed(std::move(t), 1ms);
     }},
    {"concurrent",
     [](Task t) {
       static auto queue = ztk::platform::makeConcurrentQueue("test.faults.concurrent");
       queue->post(std::move(t));
     }},
    {"worker_pool", [](Task t) { ztk::platform::detail::WorkerPool::shared().submit(std::move(t)); }},
};

void PrintTo(const QueueKind& queue, std::ostream* os) { *os << queue.name; }
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class QueueFaultTest : public ::testing::TestWithParam<std::tuple<QueueKind, Fault>> {};

TEST_P(QueueFaultTest, AThrowingTaskIsLoggedAndTheQueueGoesOn) {
  const auto& [queue, fault] = GetParam();
  ztk::platform::MainQueue::shared().bindToCurrentThread();
  ztk::test::CapturingLogger::Scope log;
  std::atomic<int> after{0};
  // Twice, so that a queue which survived the first fault only by luck shows it.
  for (int round = 0; round < 2; ++round) {
    queue.post([&] { fault.raise(); });
    queue.post([&] { after.fetch_add(1); });
  }
  // On a concurrent queue a fault may still be on its way to the log when the task after
  // it has run.
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return after.load() == 2 && log->errorLinesWith({"threw"}) >= 2; }));
  std::size_t lines = 0;
  for (const auto& line : log->lines()) {
    bool all = true;
    for (const auto& part : fault.logged) all = all && line.find(part) != std::string::npos;
    lines += all;
  }
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(log->errorLinesWith({"threw"}), 2u);
}

INSTANTIATE_TEST_SUITE_P(QueuesAndFaults, QueueFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kQueues), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The rest of the main queue's batch runs in the same drain, after the fault.
TEST(MainQueueFault, TheRestOfTheBatchRunsInTheSameDrain) {
  auto& main = ztk::platform::MainQueue::shared();
  main.bindToCurrentThread();
  ztk::test::CapturingLogger::Scope log;
  ztk::test::pumpPending();
  std::vector<int> ran;
  main.post([&] { ran.push_back(1); });
  main.post([] { throw std::logic_error("handler failed"); });
  main.post([&] { ran.push_back(3); });
  EXPECT_EQ(main.drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(log->errorLinesWith({"std::logic_error", "handler failed"}), 1u);
}

TEST(TimerFault, ARepeatingTimerWhoseCallbackThrowsKeepsFiring) {
  ztk::platform::MainQueue::shared().bindToCurrentThread();
  ztk::test::CapturingLogger::Scope log;
  int ticks = 0;
  auto timer = ztk::platform::Timer::scheduleRepeating(1ms, [&](ztk::platform::Timer& t) {
    if (++ticks == 3) t.invalidate();
    throw std::runtime_error("tick failed");
  });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return ticks == 3; }));
  EXPECT_EQ(log->errorLinesWith({"tick failed"}), 3u);
}

// The wake-up hook belongs to the host's loop; if it throws, the post has still happened.
TEST(MainQueueFault, AThrowingWakeupHookLosesNoPost) {
  auto& main = ztk::platform::MainQueue::shared();
  main.bindToCurrentThread();
  ztk::test::CapturingLogger::Scope log;
  main.setWakeupHook([] { throw std::runtime_error("loop gone"); });
  bool ran = false;
  main.post([&] { ran = true; });
  main.setWakeupHook(nullptr);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return ran; }));
  EXPECT_EQ(log->errorLinesWith({"loop gone"}), 1u);
}

// A unit whose start() throws can never report its end: it counts as finished and frees
// its place, so the units behind it start.
TEST(OperationQueueFault, AUnitWhoseStartThrowsFreesItsPlace) {
  class Throwing : public ztk::platform::Operation {
   public:
    void start() override { throw std::runtime_error("cannot start"); }
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return false; }
    bool isFinished() const override { return false; }
  };
  class Marking : public ztk::platform::Operation {
   public:
    explicit Marking(std::atomic<bool>& ran) : ran_(ran) {}
    void start() override { ran_ = true; }
    bool isExecuting() const override { return false; }
    bool isFinished() const override { return ran_; }

   private:
    std::atomic<bool>& ran_;
  };
  ztk::test::CapturingLogger::Scope log;
  ztk::platform::OperationQueue queue("test.faults.ops", 1, ztk::platform::makeSerialQueue("test.faults.ops"));
  std::atomic<bool> ran{false};
  queue.addOperation(std::make_shared<Throwing>());
  queue.addOperation(std::make_shared<Marking>(ran));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return ran.load() && queue.operationCount() == 0; }));
  EXPECT_EQ(log->errorLinesWith({"cannot start"}), 1u);
}

}  // namespace
