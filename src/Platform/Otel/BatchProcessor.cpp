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

struct ExportRunnerState {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<ExportResult()> work;
  std::optional<ExportResult> result;
  bool running = false;
  bool stopping = false;
};

namespace {

void runExports(const std::shared_ptr<ExportRunnerState>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    state->changed.wait(lock, [&] { return state->stopping || state->work; });
    if (!state->work) return;
    auto work = std::move(state->work);
    state->work = nullptr;
    lock.unlock();
    ExportResult result = ExportResult::Failure;
    try {
      result = work();
    } catch (...) {
      ZTK_LOG_WARN("batch processor: an exporter call failed with an exception");
    }
    work = nullptr;  // what the call holds goes before the answer
    lock.lock();
    state->result = result;
    state->running = false;
    state->changed.notify_all();
  }
}

}  // namespace

ExportRunner::ExportRunner()
    : state_(std::make_shared<ExportRunnerState>()), thread_([state = state_] { runExports(state); }) {}

ExportRunner::~ExportRunner() {
  bool running;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    running = state_->running;
  }
  state_->changed.notify_all();
  // An abandoned call keeps its thread until it returns; the thread then ends on its own.
  if (running)
    thread_.detach();
  else
    thread_.join();
}

bool ExportRunner::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::optional<ExportResult> ExportRunner::run(std::function<ExportResult()> work,
                                              std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(state_->mutex);
  state_->work = std::move(work);
  state_->result.reset();
  state_->running = true;
  state_->changed.notify_all();
  auto done = [&] { return !state_->running; };
  if (until) {
    if (!state_->changed.wait_until(lock, *until, done)) return std::nullopt;
  } else {
    state_->changed.wait(lock, done);
  }
  return state_->result;
}

template <typename Item>
BatchWorker<Item>::BatchWorker(BatchOptions options, std::function<ExportResult(const Batch&)> exportBatch,
                               std::function<ExportResult(std::optional<Deadline>)> flushExporter,
                               std::function<void()> shutdownExporter)
    : options_(options.normalized()),
      wakeAt_(std::max<std::size_t>(1, static_cast<std::size_t>(options_.maxQueueSize) / 2)),
      exportBatch_(std::move(exportBatch)),
      flushExporter_(std::move(flushExporter)),
      shutdownExporter_(std::move(shutdownExporter)),
      runner_(std::make_unique<ExportRunner>()) {
  queue_.reserve(static_cast<std::size_t>(options_.maxQueueSize));
  thread_ = std::thread([this] { run(); });
}

template <typename Item>
BatchWorker<Item>::~BatchWorker() {
  shutdown(std::nullopt);
}

template <typename Item>
void BatchWorker<Item>::push(std::shared_ptr<const Item> item) {
  // Two exported items for each new one: the list drains faster than it fills.
  std::shared_ptr<const Item> released[2];
  std::unique_lock lock(mutex_);
  for (auto& slot : released) {
    if (exported_.empty()) break;
    slot = std::move(exported_.back());
    exported_.pop_back();
  }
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
  std::optional<Deadline> deadline;
  if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
  std::unique_lock lock(mutex_);
  if (stopped_) return ExportResult::Failure;
  std::uint64_t ticket = ++flushRequested_;
  if (!deadline)
    flushUnbounded_ = true;
  else if (!flushDeadline_ || *flushDeadline_ < *deadline)
    flushDeadline_ = deadline;
  wake_.notify_one();
  auto done = [&] { return flushDone_ >= ticket; };
  if (deadline) {
    if (!flushed_.wait_until(lock, *deadline, done)) return ExportResult::Failure;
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

template <typename Item>
ExportResult BatchWorker<Item>::withTimeout(std::function<ExportResult()> work, std::optional<Deadline> deadline) {
  // An export time-out of zero sets no limit of its own.
  std::optional<Deadline> until = deadline;
  if (options_.exportTimeout.count() > 0) {
    Deadline limit = std::chrono::steady_clock::now() + options_.exportTimeout;
    if (!until || limit < *until) until = limit;
  }
  if (runner_->busy()) runner_ = std::make_unique<ExportRunner>();
  std::optional<ExportResult> result = runner_->run(std::move(work), until);
  if (!result) {
    ZTK_LOG_WARN("batch processor: an export was abandoned after its time-out");
    return ExportResult::Failure;
  }
  return *result;
}

template <typename Item>
ExportResult BatchWorker<Item>::exportSplitting(Batch items, std::optional<Deadline> deadline, Batch& done) {
  // The call owns what it uses: an abandoned one may outlive this worker. Once it has
  // returned, the items come back without their counts being touched here.
  auto batch = std::make_shared<Batch>(std::move(items));
  ExportResult result = withTimeout([send = exportBatch_, batch] { return send(*batch); }, deadline);
  if (batch.use_count() != 1) return result;  // abandoned: the call keeps them
  if (result == ExportResult::TooLarge) {
    if (batch->size() <= 1) {
      done.insert(done.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
      return ExportResult::Rejected;
    }
    auto middle = batch->begin() + static_cast<std::ptrdiff_t>(batch->size() / 2);
    Batch first(std::make_move_iterator(batch->begin()), std::make_move_iterator(middle));
    Batch second(std::make_move_iterator(middle), std::make_move_iterator(batch->end()));
    return combine(exportSplitting(std::move(first), deadline, done),
                   exportSplitting(std::move(second), deadline, done));
  }
  done.insert(done.end(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
  return result;
}

template <typename Item>
ExportResult BatchWorker<Item>::exportAll(Batch& items, std::optional<Deadline> deadline) {
  Batch done;
  done.reserve(items.size());
  ExportResult result = ExportResult::Success;
  auto size = static_cast<std::size_t>(options_.maxExportBatchSize);
  for (std::size_t start = 0; start < items.size(); start += size) {
    auto end = std::min(items.size(), start + size);
    Batch chunk(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(start)),
                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
    result = combine(result, exportSplitting(std::move(chunk), deadline, done));
  }
  items.swap(done);
  return result;
}

template <typename Item>
void BatchWorker<Item>::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_for(lock, options_.scheduleDelay,
                   [&] { return stopping_ || flushRequested_ > flushDone_ || queue_.size() >= wakeAt_; });
    std::uint64_t flushTicket = flushRequested_;
    bool flushing = flushTicket > flushDone_;
    std::optional<Deadline> deadline;
    if (flushing && !flushUnbounded_) deadline = flushDeadline_;
    flushDeadline_.reset();
    flushUnbounded_ = false;
    Batch items;
    items.swap(queue_);
    queue_.reserve(static_cast<std::size_t>(options_.maxQueueSize));
    bool stopping = stopping_;
    lock.unlock();

    ExportResult result = exportAll(items, deadline);
    if (flushing && flushExporter_) {
      result = combine(result, withTimeout([flush = flushExporter_, deadline] { return flush(deadline); }, deadline));
    }

    lock.lock();
    // What the producers left of the last cycle's items goes now; this cycle's wait for them.
    Batch stale;
    stale.swap(exported_);
    if (stopping)
      stale.insert(stale.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    else
      exported_.swap(items);
    lock.unlock();
    stale.clear();
    items.clear();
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
          [exporter](std::optional<Deadline> deadline) {
            return deadline ? exporter->flushUntil(*deadline) : exporter->flush();
          },
          [exporter] { exporter->shutdown(); }) {}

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
          [exporter](std::optional<Deadline> deadline) {
            return deadline ? exporter->forceFlushUntil(*deadline) : exporter->forceFlush();
          },
          [exporter] { exporter->shutdown(); }) {}

void BatchLogRecordProcessor::onEmit(std::shared_ptr<const LogRecord> record) { worker_.push(std::move(record)); }

ExportResult BatchLogRecordProcessor::forceFlush(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.forceFlush(timeout);
}

ExportResult BatchLogRecordProcessor::shutdown(std::optional<std::chrono::milliseconds> timeout) {
  return worker_.shutdown(timeout);
}

}  // namespace ztk::platform::otel
