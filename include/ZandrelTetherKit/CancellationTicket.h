#pragma once

#include <atomic>
#include <memory>
#include <set>

#include "ZandrelTetherKit/CancellableTask.h"
#include "ZandrelTetherKit/Export.h"

namespace ztk {

namespace platform {
class DispatchQueue;
}

// The cancellation token every asynchronous call takes.
//
// The SDK registers the network tasks it starts for a call with addTask() and unregisters
// them with removeTask() when they complete; cancel() marks the ticket cancelled and
// cancels every registered task. The task set is touched only on the ticket's own serial
// queue, and `canceled` is set before the cancelling step is queued, so no task escapes:
// a task registered before that step is cancelled by it, one registered after it is
// cancelled at once. A ticket goes from not cancelled to cancelled once and never back.
// All members may be called from any thread. One ticket may serve several calls.
//
// none() is the shared inert ticket used where the host passes none: it never becomes
// cancelled and keeps no tasks.
class ZTK_EXPORT CancellationTicket {
 public:
  CancellationTicket();
  ~CancellationTicket();
  CancellationTicket(const CancellationTicket&) = delete;
  CancellationTicket& operator=(const CancellationTicket&) = delete;

  static const std::shared_ptr<CancellationTicket>& none();

  void cancel();
  bool isCancellationRequested() const;
  // Raises OperationCanceledException when cancel() was called.
  void throwIfCancellationRequested() const;

  // Registers the task, or cancels it at once when the ticket is cancelled.
  void addTask(std::shared_ptr<CancellableTask> task);
  void removeTask(std::shared_ptr<CancellableTask> task);

 private:
  struct InertTag {};
  explicit CancellationTicket(InertTag);

  // What the ticket's queued steps work on; they hold it, so a ticket may be released
  // while steps are still queued.
  struct State {
    std::atomic<bool> canceled{false};
    std::set<std::shared_ptr<CancellableTask>> tasks;  // only on tasksQueue
  };

  const bool inert_;
  std::shared_ptr<State> state_;
  std::shared_ptr<platform::DispatchQueue> tasksQueue_;
};

}  // namespace ztk
