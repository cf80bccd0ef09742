#include "Platform/Dispatch/WorkerPool.h"

#include <algorithm>

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform::detail {

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool();  // lives until exit, see the header
  return *pool;
}

WorkerPool::WorkerPool() {
  // Serial queues hold at most one thread each; a floor of eight keeps a few blocking
  // tasks from starving the rest on small machines.
  const unsigned count = std::max(8u, std::thread::hardware_concurrency());
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

void WorkerPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The last line of defence: an exception leaving a thread would end the process.
    runGuarded("a task of the worker pool", task);
  }
}

DelayedPoster& DelayedPoster::shared() {
  static DelayedPoster* poster = new DelayedPoster();  // lives until exit
  return *poster;
}

DelayedPoster::DelayedPoster() : thread_([this] { work(); }) {}

void DelayedPoster::postAt(std::chrono::steady_clock::time_point due, std::shared_ptr<DispatchQueue> queue, Task task) {
  {
    std::lock_guard lock(mutex_);
    items_.emplace(due, Item{std::move(queue), std::move(task)});
  }
  changed_.notify_one();
}

void DelayedPoster::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (items_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = items_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      changed_.wait_until(lock, first->first);
      continue;
    }
    Item item = std::move(first->second);
    items_.erase(first);
    lock.unlock();
    runGuarded("a delayed post", [&] { item.queue->post(std::move(item.task)); });
    lock.lock();
  }
}

}  // namespace ztk::platform::detail
