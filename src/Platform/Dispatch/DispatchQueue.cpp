#include "Platform/Dispatch/DispatchQueue.h"

#include <deque>
#include <mutex>

#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/WorkerPool.h"

namespace ztk::platform {

namespace {

// The queue whose task the current thread is running, if any.
thread_local const DispatchQueue* currentQueue = nullptr;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const DispatchQueue* queue) : previous_(currentQueue) { currentQueue = queue; }
  ~CurrentQueueScope() { currentQueue = previous_; }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  const DispatchQueue* previous_;
};

// Runs its tasks one at a time on whichever worker thread is free: at most one drain job
// is in the pool at any moment.
class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(std::string label) : label_(std::move(label)) {}

  void postDelayed(Task task, std::chrono::nanoseconds delay) override {
    if (delay > std::chrono::nanoseconds::zero()) {
      detail::DelayedPoster::shared().postAt(std::chrono::steady_clock::now() + delay, shared_from_this(),
                                             std::move(task));
      return;
    }
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (!draining_) draining_ = schedule = true;
    }
    if (schedule) detail::WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
  }

  bool isCurrent() const override { return currentQueue == this; }
  const std::string& label() const override { return label_; }

  bool runHereIfIdle(Task& task) override {
    {
      std::lock_guard lock(mutex_);
      if (draining_ || !tasks_.empty()) return false;
      draining_ = true;  // what is posted meanwhile waits for this task
    }
    {
      CurrentQueueScope scope(this);
      runGuarded("a task of a serial queue", task);
    }
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      schedule = !tasks_.empty();
      if (!schedule) draining_ = false;
    }
    if (schedule) detail::WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
    return true;
  }

 private:
  // Runs a bounded batch, then hands the thread back so that one busy queue cannot hold
  // a worker for ever.
  void drain() {
    CurrentQueueScope scope(this);
    for (int ran = 0; ran < 64; ++ran) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          draining_ = false;
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // A task that throws is logged; the queue goes on with the next one.
      runGuarded("a task of a serial queue", task);
    }
    detail::WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
  }

  const std::string label_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool draining_ = false;
};

class ConcurrentQueue final : public DispatchQueue, public std::enable_shared_from_this<ConcurrentQueue> {
 public:
  explicit ConcurrentQueue(std::string label) : label_(std::move(label)) {}

  void postDelayed(Task task, std::chrono::nanoseconds delay) override {
    if (delay > std::chrono::nanoseconds::zero()) {
      detail::DelayedPoster::shared().postAt(std::chrono::steady_clock::now() + delay, shared_from_this(),
                                             std::move(task));
      return;
    }
    detail::WorkerPool::shared().submit([self = shared_from_this(), task = std::move(task)] {
      CurrentQueueScope scope(self.get());
      runGuarded("a task of a concurrent queue", task);
    });
  }

  bool isCurrent() const override { return currentQueue == this; }
  const std::string& label() const override { return label_; }

 private:
  const std::string label_;
};

}  // namespace

std::shared_ptr<DispatchQueue> makeSerialQueue(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> makeConcurrentQueue(std::string label) {
  return std::make_shared<ConcurrentQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> globalQueue() {
  static const std::shared_ptr<DispatchQueue> queue = makeConcurrentQueue("ztk.global");
  return queue;
}

}  // namespace ztk::platform
