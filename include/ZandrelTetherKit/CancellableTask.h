#pragma once

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// Anything a cancellation ticket can cancel: the network tasks the SDK starts for a call.
// cancel() may be called from any thread, more than once; only the first call has effect.
// This interface depends on nothing, so the platform layer's tasks implement it directly.
class ZTK_EXPORT CancellableTask {
 public:
  virtual ~CancellableTask() = default;
  virtual void cancel() = 0;
};

}  // namespace ztk
