#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"

namespace ztk::platform::detail {

// The worker threads behind every serial and concurrent queue. Created on first use and
// never torn down: queues may be posted to until the process exits, and no static
// destructor joins a thread.
class WorkerPool {
 public:
  static WorkerPool& shared();
  void submit(Task task);

 private:
  WorkerPool();
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  std::vector<std::thread> threads_;
};

// One thread that holds delayed items of the worker queues and posts each to its queue
// when it falls due.
class DelayedPoster {
 public:
  static DelayedPoster& shared();
  void postAt(std::chrono::steady_clock::time_point due, std::shared_ptr<DispatchQueue> queue, Task task);

 private:
  DelayedPoster();
  void work();

  struct Item {
    std::shared_ptr<DispatchQueue> queue;
    Task task;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, Item> items_;
  std::thread thread_;
};

}  // namespace ztk::platform::detail
