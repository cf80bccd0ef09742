#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ztk::platform {

using Task = std::function<void()>;

// A queue of tasks. Guarantees shared by every queue:
// - posting never runs the task synchronously, whatever thread posts;
// - a task posted with a delay runs no earlier than the delay after posting;
// - a serial queue runs its tasks one at a time in posting order (for equal due times),
//   each seeing the effects of the ones before it;
// - a concurrent queue may run its tasks at the same time on several worker threads;
// - whatever a task throws is caught at the queue and logged as an error line naming the
//   thrown type, and the queue goes on with its next task.
// The main queue (MainQueue.h) is the serial queue of the host's main thread.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // The one posting primitive; post() forwards to it.
  virtual void postDelayed(Task task, std::chrono::nanoseconds delay) = 0;
  // True while the calling thread is running a task of this queue.
  virtual bool isCurrent() const = 0;
  virtual const std::string& label() const = 0;

  void post(Task task) { postDelayed(std::move(task), std::chrono::nanoseconds::zero()); }

  // For a thread that would post `task` and may as well run it itself: runs it here and now
  // as the queue's next task when the queue is serial and idle (nothing queued or running),
  // with every guarantee above (one at a time, in order, isCurrent(), exceptions caught),
  // and returns true; otherwise returns false and leaves `task` to be posted.
  virtual bool runHereIfIdle(Task& task) {
    (void)task;
    return false;
  }
};

// A new serial queue on the worker threads.
std::shared_ptr<DispatchQueue> makeSerialQueue(std::string label);
// A new concurrent queue on the worker threads.
std::shared_ptr<DispatchQueue> makeConcurrentQueue(std::string label);
// The process-wide concurrent queue.
std::shared_ptr<DispatchQueue> globalQueue();

}  // namespace ztk::platform
