#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/Tracer.h"
#include "support/MainQueuePump.h"

using namespace ztk::platform::otel;

namespace {

// Counts what it receives; while closed, an export waits at the gate until opened.
class GatedExporter final : public SpanExporter {
 public:
  ExportResult exportSpans(const SpanBatch& batch) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    batchSizes_.push_back(batch.size());
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    received_ += batch.size();
    return ExportResult::Success;
  }
  ExportResult flush() override {
    ++flushes;
    return ExportResult::Success;
  }
  void shutdown() override {}

  void setOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  std::size_t entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  std::size_t received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::size_t> batchSizes() const {
    std::lock_guard lock(mutex_);
    return batchSizes_;
  }
  std::atomic<int> flushes{0};

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::size_t entered_ = 0;
  std::size_t received_ = 0;
  std::vector<std::size_t> batchSizes_;
};

std::shared_ptr<Tracer> tracerOver(const std::shared_ptr<SpanProcessor>& processor) {
  return TracerProviderBuilder().addSpanProcessor(processor).build()->get("batch");
}

void endSpans(Tracer& tracer, int count) {
  for (int i = 0; i < count; ++i) tracer.spanBuilder("s").startSpan()->end();
}

constexpr std::chrono::hours Never{1};

}  // namespace

TEST(OtelBatch, OutOfRangeSettingsFallBackToTheDefaults) {
  struct Case {
    BatchOptions given;
    BatchOptions expected;
  } cases[] = {
      {{}, {std::chrono::milliseconds(5000), std::chrono::milliseconds(30000), 2048, 512}},
      {{std::chrono::milliseconds(-1), std::chrono::milliseconds(-1), 0, -1}, {}},
      {{std::chrono::milliseconds(0), std::chrono::milliseconds(0), 10, 100},
       {std::chrono::milliseconds(0), std::chrono::milliseconds(0), 10, 10}},
  };
  for (const auto& c : cases) {
    BatchOptions got = c.given.normalized();
    EXPECT_EQ(got.scheduleDelay, c.expected.scheduleDelay);
    EXPECT_EQ(got.exportTimeout, c.expected.exportTimeout);
    EXPECT_EQ(got.maxQueueSize, c.expected.maxQueueSize);
    EXPECT_EQ(got.maxExportBatchSize, c.expected.maxExportBatchSize);
  }
}

TEST(OtelBatch, FullQueueDropsNewSpansWhileTheWorkerIsBusy) {
  auto exporter = std::make_shared<GatedExporter>();
  exporter->setOpen(false);
  auto processor = std::make_shared<BatchSpanProcessor>(exporter, BatchOptions{Never, Never, 8, 4});
  auto tracer = tracerOver(processor);
  endSpans(*tracer, 4);  // half full: the worker wakes and blocks in the export
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return exporter->entered() == 1; }));
  endSpans(*tracer, 9);  // 8 fit into the queue, the 9th is dropped
  EXPECT_EQ(processor->droppedCount(), 1u);
  exporter->setOpen(true);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Success);
  EXPECT_EQ(exporter->received(), 12u);
  for (std::size_t size : exporter->batchSizes()) EXPECT_LE(size, 4u);
  EXPECT_GE(exporter->flushes.load(), 1);
}

TEST(OtelBatch, ForceFlushExportsEverythingQueuedInBatches) {
  auto exporter = std::make_shared<GatedExporter>();
  auto processor = std::make_shared<BatchSpanProcessor>(exporter, BatchOptions{Never, Never, 2048, 512});
  auto tracer = tracerOver(processor);
  endSpans(*tracer, 1000);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Success);
  EXPECT_EQ(exporter->received(), 1000u);
  EXPECT_EQ(exporter->batchSizes(), (std::vector<std::size_t>{512, 488}));
  EXPECT_EQ(processor->droppedCount(), 0u);
}

TEST(OtelBatch, AnExportBeyondTheTimeOutIsAbandoned) {
  auto exporter = std::make_shared<GatedExporter>();
  exporter->setOpen(false);
  auto processor =
      std::make_shared<BatchSpanProcessor>(exporter, BatchOptions{Never, std::chrono::milliseconds(20), 16, 16});
  endSpans(*tracerOver(processor), 1);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Failure);
  exporter->setOpen(true);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return exporter->received() == 1; }));
}

TEST(OtelBatch, LogRecordsGoThroughTheSameBatching) {
  struct Collect final : LogRecordExporter {
    ExportResult exportLogs(const LogBatch& batch) override {
      std::lock_guard lock(mutex);
      for (const auto& r : batch) bodies.push_back(r->body->asString());
      return ExportResult::Success;
    }
    ExportResult forceFlush() override { return ExportResult::Success; }
    void shutdown() override { shutDown = true; }
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::atomic<bool> shutDown{false};
  };
  auto exporter = std::make_shared<Collect>();
  auto processor = std::make_shared<BatchLogRecordProcessor>(exporter, BatchOptions{Never, Never, 64, 8});
  auto logger = LoggerProviderBuilder().withProcessors({processor}).build()->get("logs");
  for (int i = 0; i < 20; ++i) logger->logRecordBuilder().setBody(AttributeValue(std::to_string(i))).emit();
  EXPECT_EQ(processor->shutdown(), ExportResult::Success);
  ASSERT_EQ(exporter->bodies.size(), 20u);
  EXPECT_EQ(exporter->bodies.front(), "0");
  EXPECT_EQ(exporter->bodies.back(), "19");
  EXPECT_TRUE(exporter->shutDown);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Failure);  // after shutdown
}

// An exporter that throws fails its batch; the worker goes on with the next one.
TEST(OtelBatch, AnExporterThatThrowsFailsOnlyItsBatch) {
  struct Throwing final : SpanExporter {
    ExportResult exportSpans(const SpanBatch& batch) override {
      if (++calls == 1) throw std::runtime_error("exporter broke");
      received += batch.size();
      return ExportResult::Success;
    }
    ExportResult flush() override { return ExportResult::Success; }
    void shutdown() override {}
    std::atomic<int> calls{0};
    std::atomic<std::size_t> received{0};
  };
  auto exporter = std::make_shared<Throwing>();
  auto processor = std::make_shared<BatchSpanProcessor>(exporter, BatchOptions{Never, Never, 16, 16});
  auto tracer = tracerOver(processor);
  endSpans(*tracer, 2);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Failure);
  endSpans(*tracer, 3);
  EXPECT_EQ(processor->forceFlush(), ExportResult::Success);
  EXPECT_EQ(exporter->received.load(), 3u);
}
