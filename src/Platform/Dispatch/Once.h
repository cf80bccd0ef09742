#pragma once

#include <mutex>

namespace ztk::platform {

// Once-only initialisation: the body runs exactly once per flag, and every caller returns
// only after it has finished. The standard facility does exactly that.
using OnceFlag = std::once_flag;

template <class F>
void runOnce(OnceFlag& flag, F&& body) {
  std::call_once(flag, std::forward<F>(body));
}

}  // namespace ztk::platform
