#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/GLib/GLibMainQueue.h"
#include "ZandrelTetherKit/MainQueue.h"

// The main queue inside the GLib main loop of the default context. One program of its own:
// attaching is for the life of the process.
namespace ztk::platform {
namespace {

class GLibMainQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ztk::MainQueue::bindToCurrentThread();
    ztk::MainQueue::attachToGLibMainContext();
  }
};

TEST_F(GLibMainQueueTest, AHostsGLibLoopRunsTheQueuePostedFromAnyThread) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> order;
  std::thread poster([&] {
    ztk::MainQueue::post([&] { order.push_back(1); });
    MainQueue::shared().postDelayed([&] { order.push_back(2); }, std::chrono::milliseconds(30));
    MainQueue::shared().postDelayed([loop] { g_main_loop_quit(loop); }, std::chrono::milliseconds(40));
  });
  poster.join();
  g_main_loop_run(loop);  // the host's own loop, not the SDK's
  g_main_loop_unref(loop);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(GLibMainQueueTest, WaitsTurnGLibSourcesAndNestInsideTheLoop) {
  // A GLib source's answer (as WebKitGTK's come) arrives while the SDK waits.
  bool idleRan = false;
  g_idle_add(
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &idleRan);
  EXPECT_TRUE(ztk::MainQueue::runUntil([&] { return idleRan; }, std::chrono::milliseconds(2000)));

  // A task run by the GLib loop waits for a later task: the queue's source runs inside itself.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool inner = false;
  bool waited = false;
  ztk::MainQueue::post([&] {
    ztk::MainQueue::post([&] { inner = true; });
    waited = MainQueue::shared().runUntil([&] { return inner; }, std::chrono::milliseconds(2000));
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(waited);
}

TEST_F(GLibMainQueueTest, ATaskThatThrowsDoesNotStopTheLoop) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool after = false;
  ztk::MainQueue::post([] { throw std::runtime_error("host handler failed"); });
  ztk::MainQueue::post([&] {
    after = true;
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(after);
}

TEST_F(GLibMainQueueTest, RunReturnsAfterQuitFromAnotherThread) {
  std::atomic<bool> ran{false};
  std::thread other([&] {
    ztk::MainQueue::post([&] { ran = true; });
    ztk::MainQueue::post([] { ztk::MainQueue::quit(); });
  });
  ztk::MainQueue::run();
  other.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(GLibMainQueue::isAttached());
}

}  // namespace
}  // namespace ztk::platform
