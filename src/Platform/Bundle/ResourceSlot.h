#pragma once

#include <mutex>
#include <utility>

namespace ztk::platform {

// A process-wide slot for one loaded resource: the first get() runs the loader, exactly
// once even when several threads ask at the same moment, and every later get() returns
// the stored value, also when the load gave nothing. The value is never refreshed.
template <class T>
class ResourceSlot {
 public:
  template <class Loader>
  const T& get(Loader&& load) {
    std::call_once(once_, [&] { value_ = std::forward<Loader>(load)(); });
    return value_;
  }

 private:
  std::once_flag once_;
  T value_{};
};

}  // namespace ztk::platform
