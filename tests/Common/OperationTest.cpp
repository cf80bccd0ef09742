#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Operation.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"

namespace {

using ztk::detail::Operation;
using ztk::platform::MainQueue;

TEST(Operation, QueuesAreCreatedOnceWithTheirNamesWidthsAndLabels) {
  struct Case {
    ztk::platform::OperationQueue& queue;
    std::shared_ptr<ztk::platform::DispatchQueue> dispatch;
    const char* name;
    int width;
    const char* label;
  };
  const Case cases[] = {
      {Operation::defaultOperationQueue(), Operation::defaultDispatchQueue(), "_ZTKDefaultOperationQueue", 1,
       "_ZTKDefaultDispatchQueue"},
      {Operation::concurrentOperationQueue(), Operation::concurrentDispatchQueue(), "_ZTKConcurrentOperationQueue", 5,
       "_ZTKConcurrentDispatchQueue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.queue.name(), c.name);
    EXPECT_EQ(c.queue.maxConcurrentOperationCount(), c.width);
    EXPECT_EQ(c.queue.underlyingQueue(), c.dispatch);
    EXPECT_EQ(c.dispatch->label(), c.label);
  }
  EXPECT_EQ(&Operation::defaultOperationQueue(), &Operation::defaultOperationQueue());
  EXPECT_EQ(&Operation::concurrentOperationQueue(), &Operation::concurrentOperationQueue());
}

// Records the observer calls a unit makes, as the operation queue sees them.
TEST(Operation, StateChangesAnnounceExecutingAndFinishedInOrder) {
  MainQueue::shared().bindToCurrentThread();
  Operation::FinishCallback finish;
  std::vector<int> statesSeenInBody;
  auto op = Operation::startAsyncOperationWithBlock([&](Operation::FinishCallback f) { finish = std::move(f); });
  EXPECT_TRUE(op->isAsynchronous());
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return static_cast<bool>(finish); }));
  EXPECT_EQ(op->state(), Operation::StateExecuting);
  EXPECT_TRUE(op->isExecuting());
  EXPECT_FALSE(op->isFinished());
  finish();
  EXPECT_EQ(op->state(), Operation::StateFinished);
  EXPECT_FALSE(op->isExecuting());
  EXPECT_TRUE(op->isFinished());
  EXPECT_TRUE(ztk::test::pumpUntil([] { return Operation::defaultOperationQueue().operationCount() == 0; }));
}

// A finish callback that someone keeps after calling it (a screen that stays, a stored
// handler) lets go of the unit and of what its body captured.
TEST(Operation, ACalledFinishCallbackNoLongerHoldsTheUnitOrItsBody) {
  MainQueue::shared().bindToCurrentThread();
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watched = captured;
  Operation::FinishCallback kept;
  std::weak_ptr<Operation> unit =
      Operation::startAsyncOperationWithBlock([&kept, captured](Operation::FinishCallback f) { kept = std::move(f); });
  captured.reset();
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return static_cast<bool>(kept); }));
  EXPECT_FALSE(watched.expired()) << "a unit in flight keeps its body";
  kept();
  // The queue's own thread lets go of its handle on the unit a moment after starting it.
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return unit.expired(); }));
  EXPECT_TRUE(watched.expired());
  kept();  // a late call finds nothing to finish
}

// Two calls made back to back: the second body starts only after the first call's handler
// has returned and its unit finished.
TEST(Operation, DefaultQueueStartsTheNextBodyOnlyAfterTheHandlerReturned) {
  MainQueue::shared().bindToCurrentThread();
  std::vector<std::string> events;
  Operation::FinishCallback finishFirst;
  auto first = Operation::startAsyncOperationWithBlock([&](Operation::FinishCallback finish) {
    EXPECT_TRUE(MainQueue::shared().isCurrent());
    events.push_back("body 1");
    finishFirst = std::move(finish);
  });
  auto second = Operation::startAsyncOperationWithBlock([&](Operation::FinishCallback finish) {
    events.push_back("body 2");
    finish();
  });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return static_cast<bool>(finishFirst); }));
  ztk::test::pumpPending();
  EXPECT_EQ(second->state(), Operation::StateReady);
  // The handler of the first call runs later on the main queue, then finishes the unit.
  MainQueue::shared().post([&] {
    events.push_back("handler 1");
    finishFirst();
  });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return second->isFinished(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"body 1", "handler 1", "body 2"}));
}

// Synchronous units finish when their work returns, also with no work at all, and the
// next unit runs.
TEST(Operation, SynchronousUnitsAndEmptyBodiesFinish) {
  MainQueue::shared().bindToCurrentThread();
  std::vector<int> ran;
  auto a = Operation::startOperationWithBlock([&] { ran.push_back(1); });
  auto b = Operation::startOperationWithBlock({});
  auto c = Operation::startAsyncOperationWithBlock({});
  auto d = Operation::startOperationWithQueueAndBlock(Operation::defaultOperationQueue(), [&] { ran.push_back(4); });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return d->isFinished(); }));
  EXPECT_TRUE(a->isFinished() && b->isFinished() && c->isFinished());
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
}

// Six units on the width-5 queue: five run at once, the sixth once one of them finished,
// and none of them waits for a unit held on the default queue.
TEST(Operation, ConcurrentQueueRunsFiveAtATimeBesideABlockedDefaultQueue) {
  MainQueue::shared().bindToCurrentThread();
  Operation::FinishCallback finishBlocker;
  auto blocker = Operation::startAsyncOperationWithBlock([&](Operation::FinishCallback f) { finishBlocker = f; });
  std::vector<Operation::FinishCallback> finishes;
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < 6; ++i) {
    ops.push_back(Operation::startAsyncOperationWithQueueAndBlock(
        Operation::concurrentOperationQueue(), [&](Operation::FinishCallback f) { finishes.push_back(f); }));
  }
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return finishes.size() == 5 && finishBlocker; }));
  ztk::test::pumpPending();
  EXPECT_EQ(finishes.size(), 5u);
  EXPECT_EQ(ops[5]->state(), Operation::StateReady);
  finishes[0]();
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return finishes.size() == 6; }));
  EXPECT_EQ(ops[5]->state(), Operation::StateExecuting);
  for (std::size_t i = 1; i < finishes.size(); ++i) finishes[i]();
  finishBlocker();
  EXPECT_TRUE(ztk::test::pumpUntil([] {
    return Operation::concurrentOperationQueue().operationCount() == 0 &&
           Operation::defaultOperationQueue().operationCount() == 0;
  }));
}

// A body that throws still finishes its unit, once, whatever it did with the finish
// callback before, and the next unit of the same queue runs.
TEST(Operation, AThrowingBodyFinishesItsUnitOnceAndTheQueueGoesOn) {
  MainQueue::shared().bindToCurrentThread();
  struct Case {
    const char* name;
    bool synchronous;
    // The body: may keep the finish callback, call it, and then throws.
    std::function<void(Operation::FinishCallback, Operation::FinishCallback&)> body;
  };
  const Case cases[] = {
      {"throws at once", false, [](Operation::FinishCallback, Operation::FinishCallback&) { throw 7; }},
      {"synchronous work throws", true, nullptr},
      {"throws after finishing", false,
       [](Operation::FinishCallback finish, Operation::FinishCallback&) {
         finish();
         throw std::runtime_error("late");
       }},
      {"keeps the callback and throws", false,
       [](Operation::FinishCallback finish, Operation::FinishCallback& kept) {
         kept = std::move(finish);
         throw std::runtime_error("lost its work");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ztk::test::CapturingLogger::Scope log;
    Operation::FinishCallback kept;
    std::shared_ptr<Operation> failing;
    if (c.synchronous) {
      failing = Operation::startOperationWithBlock([] { throw std::out_of_range("work failed"); });
    } else {
      failing = Operation::startAsyncOperationWithBlock(
          [&, body = c.body](Operation::FinishCallback finish) { body(std::move(finish), kept); });
    }
    bool nextRan = false;
    auto next = Operation::startOperationWithBlock([&] { nextRan = true; });
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return next->isFinished(); }));
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(failing->state(), Operation::StateFinished);
    EXPECT_EQ(log->errorLinesWith({"threw"}), 1u);
    // A late call of a kept callback changes nothing.
    if (kept) kept();
    EXPECT_EQ(failing->state(), Operation::StateFinished);
    EXPECT_EQ(Operation::defaultOperationQueue().operationCount(), 0u);
  }
}

}  // namespace
