#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/OperationCanceledException.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"

namespace {

using ztk::CancellationTicket;

class CountingTask : public ztk::CancellableTask {
 public:
  void cancel() override { cancels->fetch_add(1); }
  // Outlives the task, so a test can count after the ticket let go of it.
  std::shared_ptr<std::atomic<int>> cancels = std::make_shared<std::atomic<int>>(0);
};

std::shared_ptr<CountingTask> task() { return std::make_shared<CountingTask>(); }

// On a cancelled ticket: registers a marker task and waits until it was cancelled. The
// ticket's steps run in order, so every step queued before it has run too.
void awaitEarlierSteps(CancellationTicket& ticket) {
  ASSERT_TRUE(ticket.isCancellationRequested());
  auto marker = task();
  ticket.addTask(marker);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return marker->cancels->load() == 1; }));
}

// The ticket's own references show what it keeps: once a task is removed, or cancelled
// by cancel(), the ticket lets go of it.
TEST(CancellationTicket, CancelCancelsEveryRegisteredTaskOnceAndEmptiesTheSet) {
  CancellationTicket ticket;
  auto a = task(), b = task();
  auto removed = task();
  const auto removedCancels = removed->cancels;
  std::weak_ptr<CountingTask> removedAlive = removed;
  ticket.addTask(a);
  ticket.addTask(b);
  ticket.addTask(removed);
  ticket.removeTask(std::move(removed));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return removedAlive.expired(); }));
  EXPECT_FALSE(ticket.isCancellationRequested());

  std::weak_ptr<CountingTask> aAlive = a;
  const auto aCancels = a->cancels;
  a.reset();
  ticket.cancel();
  EXPECT_TRUE(ticket.isCancellationRequested());
  awaitEarlierSteps(ticket);
  EXPECT_EQ(aCancels->load(), 1);
  EXPECT_EQ(b->cancels->load(), 1);
  EXPECT_EQ(removedCancels->load(), 0);
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return aAlive.expired(); }));
  // A second cancel finds nothing left to cancel.
  ticket.cancel();
  awaitEarlierSteps(ticket);
  EXPECT_EQ(b->cancels->load(), 1);
  EXPECT_TRUE(ticket.isCancellationRequested());
}

TEST(CancellationTicket, ATaskAddedToACancelledTicketIsCancelledAtOnce) {
  CancellationTicket ticket;
  ticket.cancel();
  auto late = task();
  ticket.addTask(late);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return late->cancels->load() == 1; }));
  // It was not kept: cancelling again does not reach it.
  ticket.cancel();
  awaitEarlierSteps(ticket);
  EXPECT_EQ(late->cancels->load(), 1);
}

// Registrations from several threads race with cancel(): every task is cancelled exactly
// once, whichever side of the cancelling step it lands on.
TEST(CancellationTicket, NoTaskEscapesACancelThatRacesWithRegistrations) {
  constexpr int perThread = 200;
  CancellationTicket ticket;
  std::vector<std::shared_ptr<CountingTask>> tasks;
  for (int i = 0; i < 4 * perThread; ++i) tasks.push_back(task());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (int i = 0; i < perThread; ++i) ticket.addTask(tasks[t * perThread + i]);
    });
  }
  go.store(true);
  ticket.cancel();
  for (auto& thread : threads) thread.join();
  awaitEarlierSteps(ticket);
  for (const auto& t : tasks) ASSERT_EQ(t->cancels->load(), 1);
}

TEST(CancellationTicket, ThrowIfCancellationRequestedRaisesOnlyAfterCancel) {
  CancellationTicket ticket;
  EXPECT_NO_THROW(ticket.throwIfCancellationRequested());
  ticket.cancel();
  try {
    ticket.throwIfCancellationRequested();
    FAIL() << "no exception";
  } catch (const ztk::Exception& e) {
    EXPECT_EQ(e.name(), "ZTKOperationCanceledException");
    EXPECT_EQ(e.reason(), "The requested operation has been canceled.");
    EXPECT_STREQ(e.what(), "The requested operation has been canceled.");
    EXPECT_TRUE(e.userInfo().empty());
    EXPECT_NE(dynamic_cast<const ztk::OperationCanceledException*>(&e), nullptr);
  }
}

TEST(CancellationTicket, TheInertTicketIsSharedAndNeverCancels) {
  const auto& none = CancellationTicket::none();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none.get(), CancellationTicket::none().get());
  auto t = task();
  none->addTask(t);
  none->cancel();
  none->addTask(t);
  none->removeTask(t);
  EXPECT_FALSE(none->isCancellationRequested());
  EXPECT_NO_THROW(none->throwIfCancellationRequested());
  EXPECT_EQ(t->cancels->load(), 0);  // the inert ticket queues nothing, so nothing can follow
}

TEST(CancellationTicket, QueuedStepsOutliveAReleasedTicket) {
  auto t = task();
  {
    auto ticket = std::make_shared<CancellationTicket>();
    ticket->addTask(t);
    ticket->cancel();
  }
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return t->cancels->load() == 1; }));
}

// A task whose cancel() throws (of any type) is logged; every other task is still
// cancelled, before and after it, and so is a task added later.
TEST(CancellationTicket, ATaskWhoseCancelThrowsStopsNoOtherTask) {
  class Throwing : public ztk::CancellableTask {
   public:
    void cancel() override { throw "cannot cancel"; }
  };
  ztk::test::CapturingLogger::Scope log;
  CancellationTicket ticket;
  std::vector<std::shared_ptr<CountingTask>> counted;
  for (int i = 0; i < 3; ++i) {
    counted.push_back(task());
    ticket.addTask(counted.back());
    ticket.addTask(std::make_shared<Throwing>());
  }
  ticket.cancel();
  ticket.addTask(std::make_shared<Throwing>());
  awaitEarlierSteps(ticket);
  for (const auto& t : counted) EXPECT_EQ(t->cancels->load(), 1);
  EXPECT_EQ(log->errorLinesWith({"threw char const*"}), 4u);
}

}  // namespace
