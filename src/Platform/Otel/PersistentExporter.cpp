#include "Platform/Otel/PersistentExporter.h"

#include "Platform/Log/Log.h"
#include "Platform/Otel/OtlpEncoding.h"

namespace ztk::platform::otel {

namespace {

// Encodes `batch` into payloads of at most `limit` bytes by halving it; a single record that is
// larger still gets a payload of its own, so that nothing is dropped.
template <typename Batch, typename Encode>
void split(const Batch& batch, std::uint64_t limit, Encode encode, std::vector<std::string>& out) {
  std::string payload = encode(batch);
  if (payload.size() <= limit || batch.size() <= 1) {
    out.push_back(std::move(payload));
    return;
  }
  auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
  split(Batch(batch.begin(), middle), limit, encode, out);
  split(Batch(middle, batch.end()), limit, encode, out);
}

// Reads the stored payloads of one file back into one batch for the wrapped exporter. A file
// whose payloads all fail to decode is answered as rejected, so that the queue removes it.
template <typename Batch, typename Decode, typename Export>
ExportResult resend(const std::vector<std::string>& payloads, Decode decode, Export exportBatch) {
  Batch batch;
  bool any = false;
  for (const auto& payload : payloads) {
    auto part = decode(payload);
    if (!part) continue;
    any = true;
    batch.insert(batch.end(), part->begin(), part->end());
  }
  if (!any) {
    ZTK_LOG_WARN("telemetry disk queue: a stored batch could not be read and is dropped");
    return ExportResult::Rejected;
  }
  return exportBatch(batch);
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
  auto send = [exporter](const std::vector<std::string>& payloads) {
    return resend<SpanBatch>(payloads, otlp::decodeSpans, [&](const SpanBatch& b) { return exporter->exportSpans(b); });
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
  auto send = [exporter](const std::vector<std::string>& payloads) {
    return resend<LogBatch>(payloads, otlp::decodeLogs, [&](const LogBatch& b) { return exporter->exportLogs(b); });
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

void PersistentLogRecordExporter::shutdown() {
  queue_->shutdown();
  exporter_->shutdown();
}

}  // namespace ztk::platform::otel
