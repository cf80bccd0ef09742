#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Otel/LogProcessor.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::platform::otel {

// The four settings of a batching processor.
struct BatchOptions {
  std::chrono::milliseconds scheduleDelay{5000};   // between two scheduled exports
  std::chrono::milliseconds exportTimeout{30000};  // one export is abandoned after this
  std::int64_t maxQueueSize = 2048;                // most items waiting at once
  std::int64_t maxExportBatchSize = 512;           // most items handed over in one export

  // Out-of-range values fall back to the defaults, each with a warning: a negative delay or
  // time-out, a queue or batch size of zero or below. A batch larger than the queue is cut to
  // the queue size.
  BatchOptions normalized() const;
};

namespace detail {

struct ExportRunnerState;

// A thread that runs exporter calls one at a time, so that the worker can give up waiting for
// one: a call that is still running when its time is up is abandoned (it finishes on its
// own), and the next call gets a new thread. Exceptions of a call count as its failure.
class ExportRunner {
 public:
  ExportRunner();
  ~ExportRunner();
  ExportRunner(const ExportRunner&) = delete;
  ExportRunner& operator=(const ExportRunner&) = delete;

  // The answer of `work`, or none when it had not finished at `until` (none: no limit).
  std::optional<ExportResult> run(std::function<ExportResult()> work,
                                  std::optional<std::chrono::steady_clock::time_point> until);
  // Still running an abandoned call.
  bool busy() const;

 private:
  std::shared_ptr<ExportRunnerState> state_;
  std::thread thread_;
};

// The queue and worker thread shared by the span and log batching processors. Producers only
// append under a short lock; the worker exports every schedule delay, as soon as the queue is
// half full, and on flush. A full queue drops new items. A batch that the exporter finds too
// large is exported as its halves. Exported items are released by the producers, two at each
// push (what is left of them by the worker a cycle later): memory goes back on the thread
// that allocated it, and producers and worker do not contend for the allocator.
template <typename Item>
class BatchWorker {
 public:
  using Batch = std::vector<std::shared_ptr<const Item>>;

  // `flushExporter` gets the deadline of the flush, if it has one.
  BatchWorker(BatchOptions options, std::function<ExportResult(const Batch&)> exportBatch,
              std::function<ExportResult(std::optional<Deadline>)> flushExporter,
              std::function<void()> shutdownExporter);
  ~BatchWorker();

  void push(std::shared_ptr<const Item> item);
  ExportResult forceFlush(std::optional<std::chrono::milliseconds> timeout);
  ExportResult shutdown(std::optional<std::chrono::milliseconds> timeout);
  std::uint64_t droppedCount() const;
  const BatchOptions& options() const { return options_; }

 private:
  void run();
  // Exports `items` in batches; leaves in it what the exporter calls have given back.
  ExportResult exportAll(Batch& items, std::optional<Deadline> deadline);
  ExportResult exportSplitting(Batch items, std::optional<Deadline> deadline, Batch& done);
  // Runs one exporter call for at most the export time-out, and not beyond the deadline.
  ExportResult withTimeout(std::function<ExportResult()> work, std::optional<Deadline> deadline);

  const BatchOptions options_;
  const std::size_t wakeAt_;
  std::function<ExportResult(const Batch&)> exportBatch_;
  std::function<ExportResult(std::optional<Deadline>)> flushExporter_;
  std::function<void()> shutdownExporter_;
  std::unique_ptr<ExportRunner> runner_;  // the worker thread's

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  Batch queue_;
  Batch exported_;  // exported, waiting to be released by a producer
  std::uint64_t dropped_ = 0;
  std::uint64_t flushRequested_ = 0;
  std::uint64_t flushDone_ = 0;
  // The latest deadline of the flushes asked for since the last one ran; none: no limit.
  std::optional<Deadline> flushDeadline_;
  bool flushUnbounded_ = false;
  ExportResult flushResult_ = ExportResult::Success;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace detail

// Queues ended, sampled spans and exports them in batches on a worker thread of its own.
class BatchSpanProcessor final : public SpanProcessor {
 public:
  explicit BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, BatchOptions options = {});

  bool isStartRequired() const override { return false; }
  bool isEndRequired() const override { return true; }
  void onStart(const std::optional<SpanContext>&, const std::shared_ptr<Span>&) override {}
  void onEnd(const std::shared_ptr<Span>& span) override;
  // Exports everything queued now and flushes the exporter before it returns; with a time-out,
  // gives up (Failure) when it passes, and the exporter starts no more sends after it.
  ExportResult forceFlush(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;
  // Flushes, stops the worker and shuts the exporter down.
  ExportResult shutdown(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

  const BatchOptions& options() const { return worker_.options(); }
  // Spans lost to a full queue.
  std::uint64_t droppedCount() const { return worker_.droppedCount(); }

 private:
  detail::BatchWorker<SpanData> worker_;
};

// Queues emitted log records and exports them in batches on a worker thread of its own.
class BatchLogRecordProcessor final : public LogRecordProcessor {
 public:
  explicit BatchLogRecordProcessor(std::shared_ptr<LogRecordExporter> exporter, BatchOptions options = {});

  void onEmit(std::shared_ptr<const LogRecord> record) override;
  ExportResult forceFlush(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;
  ExportResult shutdown(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

  const BatchOptions& options() const { return worker_.options(); }
  std::uint64_t droppedCount() const { return worker_.droppedCount(); }

 private:
  detail::BatchWorker<LogRecord> worker_;
};

}  // namespace ztk::platform::otel
