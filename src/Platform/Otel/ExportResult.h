#pragma once

#include <chrono>

namespace ztk::platform::otel {

// When a flush gives up.
using Deadline = std::chrono::steady_clock::time_point;

// The answer of an export, a flush or a shutdown. BadRequest means the receiver refused the
// batch as malformed (HTTP 400): the same bytes are unlikely to pass later, yet a gateway in
// trouble answers so too, so a queue tries such a batch again a few times before it gives it
// up. Rejected means the batch is given up for good at once (it cannot be read back, or one
// record alone is too large for the receiver); TooLarge that the receiver refused the batch for
// its size, so that smaller parts of it may pass. All three count as a failure for everyone but
// the one who decides what becomes of the batch (a queue keeps, splits or drops it).
enum class ExportResult { Success, Failure, Rejected, TooLarge, BadRequest };

// Combines the answers of several exporters: any failure is a failure (worth retrying), else
// a batch too large, else a batch refused as malformed, else any rejection, else success.
inline ExportResult combine(ExportResult a, ExportResult b) {
  for (ExportResult worst :
       {ExportResult::Failure, ExportResult::TooLarge, ExportResult::BadRequest, ExportResult::Rejected}) {
    if (a == worst || b == worst) return worst;
  }
  return ExportResult::Success;
}

}  // namespace ztk::platform::otel
