#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ztk::detail {

// One object per process, made in two steps: `make` builds the object (cheap, no waiting),
// then `complete` finishes it outside the lock. Finishing may turn the main queue (the user
// agent is worked out that way), so a task run meanwhile may ask for the object again on
// the same thread: it gets the object being finished at once instead of deadlocking. Other
// threads wait until it is finished. When `complete` throws, the object is dropped and the
// next call starts again. The object is never destroyed.
template <class T>
class ReentrantOnce {
 public:
  T& get(const std::function<std::unique_ptr<T>()>& make, const std::function<void(T&)>& complete) {
    if (T* done = done_.load(std::memory_order_acquire)) return *done;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (T* done = done_.load(std::memory_order_acquire)) return *done;
      if (!building_) break;
      if (builder_ == std::this_thread::get_id()) return *building_;
      finished_.wait(lock);
    }
    building_ = make().release();
    builder_ = std::this_thread::get_id();
    T* object = building_;
    lock.unlock();
    try {
      complete(*object);
    } catch (...) {
      lock.lock();
      building_ = nullptr;
      builder_ = {};
      finished_.notify_all();
      throw;
    }
    lock.lock();
    done_.store(object, std::memory_order_release);
    building_ = nullptr;
    finished_.notify_all();
    return *object;
  }

 private:
  std::atomic<T*> done_{nullptr};
  std::mutex mutex_;
  std::condition_variable finished_;
  T* building_ = nullptr;
  std::thread::id builder_;
};

}  // namespace ztk::detail
