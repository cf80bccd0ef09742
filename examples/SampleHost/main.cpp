// The sample host application: binds the SDK's main queue to this thread, queues a few
// operations with cancellation tickets on the default operation queue, runs the main loop
// until they are done and prints what happened.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Common/Operation.h"
#include "Platform/Dispatch/MainQueue.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/OperationCanceledException.h"

namespace {

// Stands in for a network task that a call registers with its ticket. Like a cancelled
// network task, it completes on the main queue when cancelled.
class SampleTask : public ztk::CancellableTask {
 public:
  explicit SampleTask(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
  void cancel() override { ztk::platform::MainQueue::shared().post(onCancel_); }

 private:
  std::function<void()> onCancel_;
};

}  // namespace

int main() {
  using ztk::detail::Operation;
  auto& main = ztk::platform::MainQueue::shared();
  main.bindToCurrentThread();

  auto first = std::make_shared<ztk::CancellationTicket>();
  auto second = std::make_shared<ztk::CancellationTicket>();

  // A call whose work finishes later on the main queue, as a network answer would.
  Operation::startAsyncOperationWithBlock([first](Operation::FinishCallback finish) {
    std::printf("operation 1 runs; its task is registered with ticket 1\n");
    auto task = std::make_shared<SampleTask>([] { std::printf("task 1 cancelled\n"); });
    first->addTask(task);
    ztk::platform::MainQueue::shared().post([first, task, finish] {
      first->removeTask(task);
      std::printf("operation 1 completes (cancelled: %s)\n", first->isCancellationRequested() ? "yes" : "no");
      finish();
    });
  });

  // A call whose ticket the host cancels while its task is registered.
  Operation::startAsyncOperationWithBlock([second](Operation::FinishCallback finish) {
    std::printf("operation 2 runs; the host cancels ticket 2\n");
    second->addTask(std::make_shared<SampleTask>([second, finish] {
      try {
        second->throwIfCancellationRequested();
      } catch (const ztk::OperationCanceledException& e) {
        std::printf("operation 2 completes after its task was cancelled: %s: %s\n", e.name().c_str(),
                    e.reason().c_str());
      }
      finish();
    }));
    second->cancel();
  });

  // A call that passed no ticket uses the shared inert one, which never cancels.
  Operation::startOperationWithBlock([] {
    ztk::CancellationTicket::none()->cancel();
    std::printf("operation 3 runs with the inert ticket (cancelled: %s)\n",
                ztk::CancellationTicket::none()->isCancellationRequested() ? "yes" : "no");
  });

  // The last unit on the queue ends the main loop: the queue runs units in call order.
  Operation::startOperationWithBlock([&main] {
    std::printf("all operations are done\n");
    main.quit();
  });

  main.run();
  return 0;
}
