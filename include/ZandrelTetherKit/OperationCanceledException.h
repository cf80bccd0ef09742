#pragma once

#include "ZandrelTetherKit/Exception.h"
#include "ZandrelTetherKit/Export.h"

namespace ztk {

// Raised by CancellationTicket::throwIfCancellationRequested() once the ticket was
// cancelled, for the host's own use; the SDK itself never raises it. No user info.
class ZTK_EXPORT OperationCanceledException : public Exception {
 public:
  static constexpr const char* ExceptionName = "ZTKOperationCanceledException";
  static constexpr const char* ExceptionReason = "The requested operation has been canceled.";

  OperationCanceledException() : Exception(ExceptionName, ExceptionReason) {}
};

}  // namespace ztk
