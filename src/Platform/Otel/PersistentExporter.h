#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Otel/DiskQueue.h"
#include "Platform/Otel/LogProcessor.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::platform::otel {

// The most records of one stored batch: the batch processors' export batch size.
inline constexpr std::size_t MaxStoredBatchItems = 512;

// Wraps an exporter in a disk queue: export() stores the batch (as OTLP protobuf, split in
// parts of at most MaxStoredBatchItems records and no larger than the preset's batch size) and
// returns without waiting for the network; the queue's worker later reads each stored batch
// back into records and hands it to the wrapped exporter, one export per stored batch, while
// the condition holds. A batch that the receiver finds too large is split in halves, which
// take its place in the queue. Span and log decorators can share one folder.
class PersistentSpanExporter final : public SpanExporter {
 public:
  // None, with `error` set, when the folder cannot be used; callers then export directly.
  static std::shared_ptr<PersistentSpanExporter> create(std::shared_ptr<SpanExporter> exporter,
                                                        const std::filesystem::path& folder,
                                                        DiskQueue::Condition condition, const PersistencePreset& preset,
                                                        std::string* error);

  // Success once the batch is stored (or, when the disk refuses it, sent directly).
  ExportResult exportSpans(const SpanBatch& batch) override;
  // Finishes pending writes, sends every stored batch regardless of the condition, then
  // flushes the wrapped exporter and returns its answer.
  ExportResult flush() override;
  ExportResult flushUntil(Deadline deadline) override;
  void shutdown() override;

  const DiskQueue& queue() const { return *queue_; }

 private:
  PersistentSpanExporter(std::shared_ptr<SpanExporter> exporter, std::unique_ptr<DiskQueue> queue,
                         std::uint64_t maxObjectSize)
      : exporter_(std::move(exporter)), queue_(std::move(queue)), maxObjectSize_(maxObjectSize) {}

  std::shared_ptr<SpanExporter> exporter_;
  std::unique_ptr<DiskQueue> queue_;
  std::uint64_t maxObjectSize_;
};

class PersistentLogRecordExporter final : public LogRecordExporter {
 public:
  static std::shared_ptr<PersistentLogRecordExporter> create(std::shared_ptr<LogRecordExporter> exporter,
                                                             const std::filesystem::path& folder,
                                                             DiskQueue::Condition condition,
                                                             const PersistencePreset& preset, std::string* error);

  ExportResult exportLogs(const LogBatch& batch) override;
  ExportResult forceFlush() override;
  ExportResult forceFlushUntil(Deadline deadline) override;
  void shutdown() override;

  const DiskQueue& queue() const { return *queue_; }

 private:
  PersistentLogRecordExporter(std::shared_ptr<LogRecordExporter> exporter, std::unique_ptr<DiskQueue> queue,
                              std::uint64_t maxObjectSize)
      : exporter_(std::move(exporter)), queue_(std::move(queue)), maxObjectSize_(maxObjectSize) {}

  std::shared_ptr<LogRecordExporter> exporter_;
  std::unique_ptr<DiskQueue> queue_;
  std::uint64_t maxObjectSize_;
};

}  // namespace ztk::platform::otel
