#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ztk::detail {

// One object per process, made in two steps: `make` builds the object (cheap, no waiting),
// then `complete` finishes it outside the lock. Finishing may turn the main queue (the user
// agent is worked out that way), so a task run meanwhile may ask for the object again on
// the same thread: it gets the object being finished at once instead of deadlocking. Other
// threads wait until it is finished. When `complete` throws, the object is set aside and
// the next call starts again with a new one. The instance owns what it made, the finished
// object and those set aside (a reentrant request may still hold one), and destroys them
// with itself.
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
    std::unique_ptr<T> made = make();
    building_ = made.get();
    builder_ = std::this_thread::get_id();
    T* object = building_;
    lock.unlock();
    try {
      complete(*object);
    } catch (...) {
      lock.lock();
      setAside_.push_back(std::move(made));
      building_ = nullptr;
      builder_ = {};
      finished_.notify_all();
      throw;
    }
    lock.lock();
    owned_ = std::move(made);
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
  std::unique_ptr<T> owned_;
  std::vector<std::unique_ptr<T>> setAside_;
};

}  // namespace ztk::detail
