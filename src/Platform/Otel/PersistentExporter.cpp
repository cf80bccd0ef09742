#include "Platform/Otel/PersistentExporter.h"

#include "Platform/Log/Log.h"
#include "Platform/Otel/OtlpEncoding.h"

namespace ztk::platform::otel {

namespace {

// Encodes `batch` into payloads of at most `limit` bytes and MaxStoredBatchItems records by
// halving it; a single record that is larger still gets a payload of its own, so that nothing
// is dropped.
template <typename Batch, typename Encode>
void split(const Batch& batch, std::uint64_t limit, Encode encode, std::vector<std::string>& out) {
  if (batch.size() > MaxStoredBatchItems) {
    auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
    split(Batch(batch.begin(), middle), limit, encode, out);
    split(Batch(middle, batch.end()), limit, encode, out);
    return;
  }
  std::string payload = encode(batch);
  if (payload.size() <= limit || batch.size() <= 1) {
    out.push_back(std::move(payload));
    return;
  }
  auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
  split(Batch(batch.begin(), middle), limit, encode, out);
  split(Batch(middle, batch.end()), limit, encode, out);
}

// Reads one stored payload back into a batch for the wrapped exporter. A payload that does not
// decode is answered as rejected, so that the queue drops it; a batch too large for the
// receiver comes back as its two halves, a single record too large as rejected.
template <typename Batch, typename Decode, typename Encode, typename Export>
DiskQueue::Answer resend(std::string_view payload, Decode decode, Encode encode, Export exportBatch) {
  std::optional<Batch> batch = decode(payload);
  if (!batch) {
    ZTK_LOG_WARN("telemetry disk queue: a stored batch could not be read and is dropped");
    return {ExportResult::Rejected, {}};
  }
  ExportResult result = exportBatch(*batch);
  if (result != ExportResult::TooLarge) return {result, {}};
  if (batch->size() <= 1) {
    ZTK_LOG_WARN("telemetry disk queue: a single stored record is too large for the receiver and is dropped");
    return {ExportResult::Rejected, {}};
  }
  auto middle = batch->begin() + static_cast<std::ptrdiff_t>(batch->size() / 2);
  return {ExportResult::TooLarge, {encode(Batch(batch->begin(), middle)), encode(Batch(middle, batch->end()))}};
}

template <typename Batch, typename Encode>
ExportResult store(DiskQueue& queue, const Batch& batch, std::uint64_t limit, Encode encode) {
  if (batch.empty()) return ExportResult::Success;
  std::vector<std::string> payloads;
  split(batch, limit, encode, payloads);
  ExportResult result = ExportResult::Success;
  for (auto& payload : payloads) {
    if (!queue.write(std::move(payload))) result = ExportResult::Failure;
  }
  return result;
}

}  // namespace

std::shared_ptr<PersistentSpanExporter> PersistentSpanExporter::create(std::shared_ptr<SpanExporter> exporter,
                                                                       const std::filesystem::path& folder,
                                                                       DiskQueue::Condition condition,
                                                                       const PersistencePreset& preset,
                                                                       std::string* error) {
  if (!exporter) {
    if (error) *error = "no exporter";
    return nullptr;
  }
  auto send = [exporter](std::string_view payload) {
    return resend<SpanBatch>(payload, otlp::decodeSpans, otlp::encodeSpans,
                             [&](const SpanBatch& b) { return exporter->exportSpans(b); });
  };
  auto queue = DiskQueue::open(folder, "traces", preset, std::move(condition), std::move(send), error);
  if (!queue) return nullptr;
  return std::shared_ptr<PersistentSpanExporter>(
      new PersistentSpanExporter(std::move(exporter), std::move(queue), preset.maxObjectSize));
}

ExportResult PersistentSpanExporter::exportSpans(const SpanBatch& batch) {
  return store(*queue_, batch, maxObjectSize_, otlp::encodeSpans);
}

ExportResult PersistentSpanExporter::flush() {
  queue_->flush();
  return exporter_->flush();
}

ExportResult PersistentSpanExporter::flushUntil(Deadline deadline) {
  if (queue_->flush(deadline) == ExportResult::Failure && std::chrono::steady_clock::now() >= deadline) {
    return ExportResult::Failure;
  }
  return exporter_->flushUntil(deadline);
}

void PersistentSpanExporter::shutdown() {
  queue_->shutdown();
  exporter_->shutdown();
}

std::shared_ptr<PersistentLogRecordExporter> PersistentLogRecordExporter::create(
    std::shared_ptr<LogRecordExporter> exporter, const std::filesystem::path& folder, DiskQueue::Condition condition,
    const PersistencePreset& preset, std::string* error) {
  if (!exporter) {
    if (error) *error = "no exporter";
    return nullptr;
  }
  auto send = [exporter](std::string_view payload) {
    return resend<LogBatch>(payload, otlp::decodeLogs, otlp::encodeLogs,
                            [&](const LogBatch& b) { return exporter->exportLogs(b); });
  };
  auto queue = DiskQueue::open(folder, "logs", preset, std::move(condition), std::move(send), error);
  if (!queue) return nullptr;
  return std::shared_ptr<PersistentLogRecordExporter>(
      new PersistentLogRecordExporter(std::move(exporter), std::move(queue), preset.maxObjectSize));
}

ExportResult PersistentLogRecordExporter::exportLogs(const LogBatch& batch) {
  return store(*queue_, batch, maxObjectSize_, otlp::encodeLogs);
}

ExportResult PersistentLogRecordExporter::forceFlush() {
  queue_->flush();
  return exporter_->forceFlush();
}

ExportResult PersistentLogRecordExporter::forceFlushUntil(Deadline deadline) {
  if (queue_->flush(deadline) == ExportResult::Failure && std::chrono::steady_clock::now() >= deadline) {
    return ExportResult::Failure;
  }
  return exporter_->forceFlushUntil(deadline);
}

void PersistentLogRecordExporter::shutdown() {
  queue_->shutdown();
  exporter_->shutdown();
}

}  // namespace ztk::platform::otel
