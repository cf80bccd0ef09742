#pragma once

#include <chrono>

namespace ztk::platform::otel {

// When a flush gives up.
using Deadline = std::chrono::steady_clock::time_point;

// The answer of an export, a flush or a shutdown. Rejected means the receiver refused the
// batch for good (an answer that resending cannot change); TooLarge that it refused the
// batch for its size, so that smaller parts of it may pass. Both count as a failure for
// everyone but the one who decides what becomes of the batch (a queue keeps, splits or drops
// it).
enum class ExportResult { Success, Failure, Rejected, TooLarge };

// Combines the answers of several exporters: any failure is a failure (worth retrying), else
// a batch too large, else any rejection, else success.
inline ExportResult combine(ExportResult a, ExportResult b) {
  for (ExportResult worst : {ExportResult::Failure, ExportResult::TooLarge, ExportResult::Rejected}) {
    if (a == worst || b == worst) return worst;
  }
  return ExportResult::Success;
}

}  // namespace ztk::platform::otel
