#include "Common/Operation.h"

#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Once.h"

namespace ztk::detail {

Operation::Operation(Block block) : block_(std::move(block)) {}

void Operation::setState(int state) {
  const int old = state_.load();
  const bool executingChanges = state == StateExecuting || old == StateExecuting;
  if (executingChanges) willChange("isExecuting");
  if (state == StateFinished) {
    willChange("isFinished");
    state_.store(state);
    didChange("isFinished");
  } else {
    state_.store(state);
  }
  if (executingChanges) didChange("isExecuting");
}

void Operation::finish() {
  if (finishCalled_.exchange(true)) return;
  setState(StateFinished);
}

void Operation::start() {
  setState(StateExecuting);
  auto self = std::static_pointer_cast<Operation>(shared_from_this());
  // Every copy of the finish callback shares one hold on the unit, and the first call lets
  // it go: a callback kept after it was called (by a screen that stays, a stored handler)
  // keeps neither the unit nor what its body captured alive.
  auto hold = std::make_shared<std::atomic<std::shared_ptr<Operation>>>(self);
  FinishCallback finish = [hold] {
    if (auto unit = hold->exchange(nullptr)) unit->finish();
  };
  platform::MainQueue::shared().post([self, finish = std::move(finish)] {
    if (!self->block_) return finish();
    // A body that throws has lost track of its work: the unit finishes here so that the
    // units behind it still run, and a later call of the finish callback does nothing.
    if (!platform::runGuarded("the body of a queued unit", [&] { self->block_(finish); })) finish();
  });
}

std::shared_ptr<platform::DispatchQueue> Operation::defaultDispatchQueue() {
  static platform::OnceFlag once;
  static std::shared_ptr<platform::DispatchQueue> queue;
  platform::runOnce(once, [] { queue = platform::makeSerialQueue("_ZTKDefaultDispatchQueue"); });
  return queue;
}

platform::OperationQueue& Operation::defaultOperationQueue() {
  static platform::OnceFlag once;
  static platform::OperationQueue* queue = nullptr;  // lives for the process, never destroyed
  platform::runOnce(
      once, [] { queue = new platform::OperationQueue("_ZTKDefaultOperationQueue", 1, defaultDispatchQueue()); });
  return *queue;
}

std::shared_ptr<platform::DispatchQueue> Operation::concurrentDispatchQueue() {
  static platform::OnceFlag once;
  static std::shared_ptr<platform::DispatchQueue> queue;
  platform::runOnce(once, [] { queue = platform::makeConcurrentQueue("_ZTKConcurrentDispatchQueue"); });
  return queue;
}

platform::OperationQueue& Operation::concurrentOperationQueue() {
  static platform::OnceFlag once;
  static platform::OperationQueue* queue = nullptr;  // lives for the process, never destroyed
  platform::runOnce(
      once, [] { queue = new platform::OperationQueue("_ZTKConcurrentOperationQueue", 5, concurrentDispatchQueue()); });
  return *queue;
}

std::shared_ptr<Operation> Operation::startOperationWithBlock(Work work) {
  return startOperationWithQueueAndBlock(defaultOperationQueue(), std::move(work));
}

std::shared_ptr<Operation> Operation::startOperationWithQueueAndBlock(platform::OperationQueue& queue, Work work) {
  return startAsyncOperationWithQueueAndBlock(queue, [work = std::move(work)](FinishCallback finish) {
    if (work) work();
    finish();
  });
}

std::shared_ptr<Operation> Operation::startAsyncOperationWithBlock(Block block) {
  return startAsyncOperationWithQueueAndBlock(defaultOperationQueue(), std::move(block));
}

std::shared_ptr<Operation> Operation::startAsyncOperationWithQueueAndBlock(platform::OperationQueue& queue,
                                                                           Block block) {
  auto operation = std::make_shared<Operation>(std::move(block));
  queue.addOperation(operation);
  return operation;
}

}  // namespace ztk::detail
