#pragma once

namespace ztk::platform::otel {

// The answer of an export, a flush or a shutdown. Rejected means the receiver refused the
// batch for good (an answer that resending cannot change); it counts as a failure for
// everyone but a queue that decides whether to keep the batch for another attempt.
enum class ExportResult { Success, Failure, Rejected };

// Combines the answers of several exporters: any failure is a failure (worth retrying), else
// any rejection, else success.
inline ExportResult combine(ExportResult a, ExportResult b) {
  if (a == ExportResult::Failure || b == ExportResult::Failure) return ExportResult::Failure;
  if (a == ExportResult::Rejected || b == ExportResult::Rejected) return ExportResult::Rejected;
  return ExportResult::Success;
}

}  // namespace ztk::platform::otel
