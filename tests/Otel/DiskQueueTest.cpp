#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Platform/Otel/PersistentExporter.h"
#include "Platform/Otel/Tracer.h"
#include "support/MainQueuePump.h"

using namespace ztk::platform::otel;
namespace fs = std::filesystem;

namespace {


// Keeps what reaches it and answers as told.
struct SpanCollector final : SpanExporter {
  ExportResult exportSpans(const SpanBatch& batch) override {
    std::lock_guard lock(mutex);
    for (const auto& span : batch) names.push_back(span->name);
    return answer;
  }
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override {}
  std::size_t count() {
    std::lock_guard lock(mutex);
    return names.size();
  }
  std::mutex mutex;
  std::vector<std::string> names;
  std::atomic<ExportResult> answer{ExportResult::Success};
};

struct LogCollector final : LogRecordExporter {
  ExportResult exportLogs(const LogBatch& batch) override {
    std::lock_guard lock(mutex);
    for (const auto& record : batch) bodies.push_back(record->body->asString());
    return ExportResult::Success;
  }
  ExportResult forceFlush() override { return ExportResult::Success; }
  void shutdown() override {}
  std::mutex mutex;
  std::vector<std::string> bodies;
};

SpanBatch spans(int count, const std::string& prefix = "span") {
  SpanBatch batch;
  auto resource = std::make_shared<const Resource>(Resource::create({{"service.name", AttributeValue("disk")}}));
  auto scope = std::make_shared<const InstrumentationScope>(InstrumentationScope{"disk", {}, {}, {}});
  for (int i = 0; i < count; ++i) {
    auto span = std::make_shared<SpanData>();
    span->context = SpanContext{TraceId::random(), SpanId::random(), TraceFlags{1}, {}, false};
    span->resource = resource;
    span->scope = scope;
    span->name = prefix + std::to_string(i);
    span->attributes.emplace("payload", AttributeValue(std::string(40, 'x')));
    span->totalAttributeCount = 1;
    span->hasEnded = true;
    batch.push_back(span);
  }
  return batch;
}

// A preset whose worker never tries on its own: only flushes send.
PersistencePreset quiet() {
  PersistencePreset preset = PersistencePreset::defaultPreset();
  preset.initialExportDelay = 3600;
  preset.synchronousWrite = true;
  return preset;
}

class OtelDiskQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("ztk_otel_queue_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "signals";
    fs::remove_all(folder.parent_path());
  }
  void TearDown() override { fs::remove_all(folder.parent_path()); }

  std::shared_ptr<PersistentSpanExporter> spanQueue(const PersistencePreset& preset, DiskQueue::Condition condition = nullptr) {
    std::string error;
    auto exporter = PersistentSpanExporter::create(collector, folder, std::move(condition), preset, &error);
    EXPECT_TRUE(exporter) << error;
    return exporter;
  }

  fs::path folder;
  std::shared_ptr<SpanCollector> collector = std::make_shared<SpanCollector>();
};

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace

TEST(OtelPersistence, PresetsHoldTheirValues) {
  const auto& standard = PersistencePreset::defaultPreset();
  const auto& low = PersistencePreset::lowRuntimeImpact();
  const auto& instant = PersistencePreset::instantDataDelivery();
  EXPECT_NE(&standard, &low);
  EXPECT_EQ(&standard, &PersistencePreset::defaultPreset());
  EXPECT_EQ(standard.maxFileSize, 4194304u);
  EXPECT_EQ(standard.maxDirectorySize, 536870912u);
  EXPECT_EQ(standard.maxObjectsInFile, 500);
  EXPECT_EQ(standard.maxObjectSize, 262144u);
  EXPECT_EQ(low.minFileAgeForRead, standard.minFileAgeForRead);
  EXPECT_FALSE(standard.synchronousWrite);
  EXPECT_TRUE(instant.synchronousWrite);
  EXPECT_EQ(instant.initialExportDelay, 0.5);
  EXPECT_EQ(instant.exportDelayChangeRate, 0.5);
  EXPECT_EQ(instant.maxExportDelay, 5.0);
}

TEST(OtelPersistence, BackoffTable) {
  struct Case {
    const PersistencePreset& preset;
    bool sent;
    std::vector<double> delays;
  } cases[] = {
      {PersistencePreset::defaultPreset(), false, {5.5, 6.05, 6.655, 7.3205}},
      {PersistencePreset::defaultPreset(), true, {4.5, 4.05, 3.645, 3.2805}},
      {PersistencePreset::instantDataDelivery(), false, {0.75, 1.125, 1.6875}},
      {PersistencePreset::instantDataDelivery(), true, {1.0, 1.0}},
  };
  for (const auto& c : cases) {
    double delay = c.preset.initialExportDelay;
    for (double expected : c.delays) {
      delay = nextExportDelay(delay, c.sent, c.preset);
      EXPECT_NEAR(delay, expected, 1e-9);
    }
  }
  double grown = 5.0, shrunk = 5.0;
  for (int i = 0; i < 100; ++i) {
    grown = nextExportDelay(grown, false, PersistencePreset::defaultPreset());
    shrunk = nextExportDelay(shrunk, true, PersistencePreset::defaultPreset());
  }
  EXPECT_EQ(grown, 20.0);
  EXPECT_EQ(shrunk, 1.0);
}

TEST_F(OtelDiskQueue, TwoSignalsShareThePrivateFolderAndReadBackOnlyTheirOwn) {
  auto logs = std::make_shared<LogCollector>();
  auto traces = spanQueue(quiet());
  auto logQueue = PersistentLogRecordExporter::create(logs, folder, nullptr, quiet(), nullptr);
  ASSERT_TRUE(traces && logQueue);
  ASSERT_EQ(traces->exportSpans(spans(3)), ExportResult::Success);
  auto record = std::make_shared<LogRecord>();
  record->body = AttributeValue("stored log");
  ASSERT_EQ(logQueue->exportLogs({record}), ExportResult::Success);

  EXPECT_EQ(modeOf(folder), 0700u);
  ASSERT_EQ(traces->queue().files().size(), 1u);
  ASSERT_EQ(logQueue->queue().files().size(), 1u);
  EXPECT_EQ(modeOf(traces->queue().files()[0]), 0600u);
  EXPECT_EQ(collector->count(), 0u);

  EXPECT_EQ(traces->flush(), ExportResult::Success);
  EXPECT_EQ(collector->names, (std::vector<std::string>{"span0", "span1", "span2"}));
  EXPECT_TRUE(traces->queue().files().empty());
  EXPECT_EQ(logQueue->queue().files().size(), 1u);  // the log file is not the span queue's
  EXPECT_EQ(logQueue->forceFlush(), ExportResult::Success);
  EXPECT_EQ(logs->bodies, (std::vector<std::string>{"stored log"}));
}

TEST_F(OtelDiskQueue, ABatchTooLargeForOneRecordIsSplitNotDropped) {
  PersistencePreset preset = quiet();
  preset.maxObjectSize = 400;
  preset.maxObjectsInFile = 1;
  auto traces = spanQueue(preset);
  ASSERT_EQ(traces->exportSpans(spans(20)), ExportResult::Success);
  EXPECT_GT(traces->queue().files().size(), 4u);
  traces->flush();
  ASSERT_EQ(collector->count(), 20u);
  EXPECT_EQ(collector->names.front(), "span0");
  EXPECT_EQ(collector->names.back(), "span19");
}

TEST_F(OtelDiskQueue, UnreadableAndExpiredFilesAreRemovedUnsent) {
  auto traces = spanQueue(quiet());
  traces->exportSpans(spans(1, "good"));
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  for (const std::string& content : {std::string("not a queue file"), std::string("ZTKQ\x01\x00\x00\x00\x05garbage", 17)}) {
    static int n = 0;
    std::ofstream(folder / ("traces-" + std::to_string(millis - 1000) + "-1-00000" + std::to_string(n++) + ".batch"))
        << content;
  }
  std::ofstream(folder / "traces-000000000001000-1-000000.batch") << "old";  // created in 1970
  ASSERT_EQ(traces->queue().files().size(), 4u);
  EXPECT_EQ(traces->flush(), ExportResult::Success);
  EXPECT_EQ(collector->names, (std::vector<std::string>{"good0"}));
  EXPECT_TRUE(traces->queue().files().empty());
}

TEST_F(OtelDiskQueue, FailedBatchesStayAndRejectedOnesGo) {
  auto traces = spanQueue(quiet());
  traces->exportSpans(spans(2));
  collector->answer = ExportResult::Failure;
  EXPECT_EQ(traces->flush(), ExportResult::Success);  // the wrapped exporter's flush answer
  EXPECT_EQ(traces->queue().files().size(), 1u);
  collector->answer = ExportResult::Rejected;
  traces->flush();
  EXPECT_TRUE(traces->queue().files().empty());
  EXPECT_EQ(collector->count(), 4u);  // offered twice, then given up
}

TEST_F(OtelDiskQueue, TheWorkerSendsOnlyWhileTheConditionHolds) {
  PersistencePreset preset = PersistencePreset::defaultPreset();
  preset.initialExportDelay = preset.minExportDelay = preset.maxExportDelay = 0.001;
  preset.minFileAgeForRead = 0;
  std::atomic<int> asked{0};
  std::atomic<bool> open{false};
  auto traces = spanQueue(preset, [&] {
    ++asked;
    return open.load();
  });
  traces->exportSpans(spans(2));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return asked >= 3 && traces->queue().files().size() == 1; }));
  EXPECT_EQ(collector->count(), 0u);
  open = true;
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return collector->count() == 2; }));
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return traces->queue().files().empty(); }));
}

TEST_F(OtelDiskQueue, TheFolderSizeLimitRemovesTheOldestFilesFirst) {
  PersistencePreset preset = quiet();
  preset.maxObjectsInFile = 1;
  preset.maxDirectorySize = 500;
  auto traces = spanQueue(preset);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(traces->exportSpans(spans(1, "b" + std::to_string(i) + "_")), ExportResult::Success);
  std::uintmax_t total = 0;
  for (const auto& file : traces->queue().files()) total += fs::file_size(file);
  EXPECT_LE(total, 500u);
  traces->flush();
  ASSERT_FALSE(collector->names.empty());
  EXPECT_LT(collector->names.size(), 6u);
  EXPECT_EQ(collector->names.back(), "b5_0");
}

TEST_F(OtelDiskQueue, WithoutAUsableDiskTelemetryIsSentDirectly) {
  std::string error;
  fs::create_directories(folder.parent_path());
  std::ofstream(folder.parent_path() / "file") << "x";
  EXPECT_FALSE(PersistentSpanExporter::create(collector, folder.parent_path() / "file" / "sub", nullptr, quiet(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(PersistentSpanExporter::create(collector, "", nullptr, quiet(), nullptr));

  for (bool synchronous : {true, false}) {
    PersistencePreset preset = quiet();
    preset.synchronousWrite = synchronous;
    auto traces = spanQueue(preset);
    fs::remove_all(folder);  // the disk goes away under the queue
    EXPECT_EQ(traces->exportSpans(spans(1)), ExportResult::Success);
    traces->flush();  // waits for the asynchronous write
    fs::create_directories(folder);
  }
  EXPECT_EQ(collector->count(), 2u);
}
