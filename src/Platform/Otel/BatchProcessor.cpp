#include "Platform/Otel/BatchProcessor.h"

#include <algorithm>
#include <future>

#include "Platform/Log/Log.h"
#include "Platform/Otel/Span.h"

namespace ztk::platform::otel {

BatchOptions BatchOptions::normalized() const {
  BatchOptions defaults;
  BatchOptions result = *this;
  if (result.scheduleDelay.count() < 0) {
    ZTK_LOG_WARN("batch processor: negative schedule delay, using {} ms", defaults.scheduleDelay.count());
    result.scheduleDelay = defaults.scheduleDelay;
  }
  if (result.exportTimeout.count() < 0) {
    ZTK_LOG_WARN("batch processor: negative export time-out, using {} ms", defaults.exportTimeout.count());
    result.exportTimeout = defaults.exportTimeout;
  }
  if (result.maxQueueSize <= 0) {
    ZTK_LOG_WARN("batch processor: queue size {} out of range, using {}", result.maxQueueSize, defaults.maxQueueSize);
    result.maxQueueSize = defaults.maxQueueSize;
  }
  if (result.maxExportBatchSize <= 0) {
    ZTK_LOG_WARN("batch processor: batch size {} out of range, using {}", result.maxExportBatchSize,
                 defaults.maxExportBatchSize);
    result.maxExportBatchSize = defaults.maxExportBatchSize;
  }
  result.maxExportBatchSize = std::min(result.maxExportBatchSize, result.maxQueueSize);
  return result;
}

namespace detail {

template <typename Item>
BatchWorker<Item>::BatchWorker(BatchOptions options, std::function<ExportResult(const Batch&)> exportBatch,
                               std::function<ExportResult()> flushExporter, std::function<void()> shutdownExporter)
    : options_(options.normalized()),
      wakeAt_(std::max<std::size_t>(1, static_cast<std::size_t>(options_.maxQueueSize) / 2)),
      exportBatch_(std::move(exportBatch)),
      flushExporter_(std::move(flushExporter)),
      shutdownExporter_(std::move(shutdownExporter)) {
  queue_.reserve(static_cast<std::size_t>(options_.maxQueueSize));
  thread_ = std::thread([this] { run(); });
}

template <typename Item>
BatchWorker<Item>::~BatchWorker() {
  shutdown(std::nullopt);
}

template <typename Item>
void BatchWorker<Item>::push(std::shared_ptr<const Item> item) {
  std::unique_lock lock(mutex_);
  if (stopping_ || queue_.size() >= static_cast<std::size_t>(options_.maxQueueSize)) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(item));
  bool wake = queue_.size() == wakeAt_;
  lock.unlock();
  if (wake) wake_.notify_one();
}

template <typename Item>
std::uint64_t BatchWorker<Item>::droppedCount() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

template <typename Item>
ExportResult BatchWorker<Item>::forceFlush(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(mutex_);
  if (stopped_) return ExportResult::Failure;
  std::uint64_t ticket = ++flushRequested_;
  wake_.notify_one();
  auto done = [&] { return flushDone_ >= ticket; };
  if (timeout) {
    if (!flushed_.wait_for(lock, *timeout, done)) return ExportResult::Failure;
  } else {
    flushed_.wait(lock, done);
  }
  return flushResult_;
}

template <typename Item>
ExportResult BatchWorker<Item>::shutdown(std::optional<std::chrono::milliseconds> timeout) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return ExportResult::Success;
  }
  ExportResult result = forceFlush(timeout);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  if (shutdownExporter_) shutdownExporter_();
  return result;
}

// Runs one exporter call on a thread of its own and waits for it at most the export time-out;
// a call that takes longer is abandoned (it finishes in the background) and counts as failed.
template <typename Item>
ExportResult BatchWorker<Item>::withTimeout(std::function<ExportResult()> work) {
  auto task = std::make_shared<std::packaged_task<ExportResult()>>(std::move(work));
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(options_.exportTimeout) != std::future_status::ready) {
    ZTK_LOG_WARN("batch processor: export abandoned after {} ms", options_.exportTimeout.count());
    return ExportResult::Failure;
  }
  return result.get();
}

template <typename Item>
ExportResult BatchWorker<Item>::exportAll(Batch items) {
  ExportResult result = ExportResult::Success;
  auto size = static_cast<std::size_t>(options_.maxExportBatchSize);
  for (std::size_t start = 0; start < items.size(); start += size) {
    auto end = std::min(items.size(), start + size);
    Batch chunk(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(start)),
                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
    result = combine(result, withTimeout([send = exportBatch_, chunk = std::move(chunk)] { return send(chunk); }));
  }
  return result;
}

template <typename Item>
void BatchWorker<Item>::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_for(lock, options_.scheduleDelay, [&] {
      return stopping_ || flushRequested_ > flushDone_ || queue_.size() >= wakeAt_;
    });
    std::uint64_t flushTicket = flushRequested_;
    bool flushing = flushTicket > flushDone_;
    Batch items;
    items.swap(queue_);
    queue_.reserve(static_cast<std::size_t>(options_.maxQueueSize));
    bool stopping = stopping_;
    lock.unlock();

    ExportResult result = exportAll(std::move(items));
    if (flushing && flushExporter_) result = combine(result, withTimeout(flushExporter_));

    lock.lock();
    if (flushing) {
      flushResult_ = result;
      flushDone_ = flushTicket;
      flushed_.notify_all();
    }
    if (stopping && queue_.empty()) return;
  }
}

template class BatchWorker<SpanData>;
template class BatchWorker<LogRecord>;

}  // namespace detail

BatchSpanProcessor::BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, BatchOptions options)
    : worker_(
          options, [exporter](const SpanBatch& batch) { return exporter->exportSpans(batch); },
          [exporter] { return exporter->flush(); }, [exporter] { exporter->shutdown(); }) {}

void BatchSpanProcessor::onEnd(const std::shared_ptr<Span>& span) {
  auto data = span->toSpanData();
  if (data->context.isSampled()) worker_.push(std::move(data));
}

ExportResult BatchSpanProcessor::forceFlush(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.forceFlush(timeout);
}

ExportResult BatchSpanProcessor::shutdown(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.shutdown(timeout);
}

BatchLogRecordProcessor::BatchLogRecordProcessor(std::shared_ptr<LogRecordExporter> exporter, BatchOptions options)
    : worker_(
          options, [exporter](const LogBatch& batch) { return exporter->exportLogs(batch); },
          [exporter] { return exporter->forceFlush(); }, [exporter] { exporter->shutdown(); }) {}

void BatchLogRecordProcessor::onEmit(std::shared_ptr<const LogRecord> record) { worker_.push(std::move(record)); }

ExportResult BatchLogRecordProcessor::forceFlush(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.forceFlush(timeout);
}

ExportResult BatchLogRecordProcessor::shutdown(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.shutdown(timeout);
}

}  // namespace ztk::platform::otel
