#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/OperationQueue.h"

namespace ztk::detail {

// The queued unit of work behind every public call.
//
// A unit is asynchronous: the operation queue calls start() on its underlying dispatch
// queue, start() marks the unit executing and posts the body to the main queue, and the
// unit stays in flight until the body calls the finish callback it was given. Every body
// therefore runs on the main queue, and on the default queue (width 1) the next body starts
// only after the previous unit has finished. Nothing cancels a unit; its state goes
// 0 (ready) -> 1 (executing) -> 2 (finished) and never back.
//
// The finish callback keeps the unit alive until it is called, and no longer; a body must
// call it once when its work is over, or the unit blocks its queue for the rest of the
// process. Calls after the first do nothing. A body that throws is logged and its unit
// finishes at once.
class Operation final : public platform::Operation {
 public:
  using FinishCallback = std::function<void()>;
  using Block = std::function<void(FinishCallback finish)>;
  using Work = std::function<void()>;

  static constexpr int StateReady = 0;
  static constexpr int StateExecuting = 1;
  static constexpr int StateFinished = 2;

  explicit Operation(Block block);

  int state() const { return state_.load(); }
  const Block& block() const { return block_; }

  void start() override;
  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override { return state_.load() == StateExecuting; }
  bool isFinished() const override { return state_.load() == StateFinished; }

  // The serial dispatch queue "_ZTKDefaultDispatchQueue" and the width-1 operation queue
  // "_ZTKDefaultOperationQueue" over it: every public call except image fetches.
  static std::shared_ptr<platform::DispatchQueue> defaultDispatchQueue();
  static platform::OperationQueue& defaultOperationQueue();
  // The concurrent dispatch queue "_ZTKConcurrentDispatchQueue" and the width-5 operation
  // queue "_ZTKConcurrentOperationQueue" over it: image fetches.
  static std::shared_ptr<platform::DispatchQueue> concurrentDispatchQueue();
  static platform::OperationQueue& concurrentOperationQueue();

  // A synchronous unit: the work runs on the main queue and the unit finishes as soon as
  // it returns. An empty work function still finishes the unit.
  static std::shared_ptr<Operation> startOperationWithBlock(Work work);
  static std::shared_ptr<Operation> startOperationWithQueueAndBlock(platform::OperationQueue& queue, Work work);
  // An asynchronous unit: the body receives the finish callback. An empty body finishes
  // the unit at once, so that it cannot block its queue.
  static std::shared_ptr<Operation> startAsyncOperationWithBlock(Block block);
  static std::shared_ptr<Operation> startAsyncOperationWithQueueAndBlock(platform::OperationQueue& queue, Block block);

 private:
  // Announces "isExecuting" and "isFinished" around the change as the queue expects.
  void setState(int state);
  // What the finish callback does: the first call finishes the unit, later ones nothing.
  void finish();

  const Block block_;
  std::atomic<int> state_{StateReady};
  std::atomic<bool> finishCalled_{false};
};

}  // namespace ztk::detail
