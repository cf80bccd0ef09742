#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include "Platform/Otel/OtlpEncoding.h"
#include "Platform/Otel/PersistentExporter.h"
#include "Platform/Otel/Tracer.h"
#include "support/CapturingLogger.h"
#include "support/MainQueuePump.h"

using namespace ztk::platform::otel;
namespace fs = std::filesystem;

namespace {

// Keeps what reaches it (`names`: every span offered; `accepted`: those it answered Success
// for) and answers as told: by `decide` when set, else `answer`.
struct SpanCollector final : SpanExporter {
  ExportResult exportSpans(const SpanBatch& batch) override {
    std::lock_guard lock(mutex);
    ExportResult result = decide ? decide(batch) : answer.load();
    for (const auto& span : batch) {
      names.push_back(span->name);
      if (result == ExportResult::Success) accepted.push_back(span->name);
    }
    batchSizes.push_back(batch.size());
    return result;
  }
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override {}
  std::size_t count() {
    std::lock_guard lock(mutex);
    return names.size();
  }
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::string> accepted;
  std::vector<std::size_t> batchSizes;
  std::function<ExportResult(const SpanBatch&)> decide;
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
    folder = fs::temp_directory_path() /
             ("ztk_otel_queue_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "signals";
    fs::remove_all(folder.parent_path());
  }
  void TearDown() override { fs::remove_all(folder.parent_path()); }

  std::shared_ptr<PersistentSpanExporter> spanQueue(const PersistencePreset& preset,
                                                    DiskQueue::Condition condition = nullptr) {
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

// A queue file name of the signal "traces" created `age` milliseconds ago.
std::string batchName(std::int64_t age, int sequence) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  char name[96];
  std::snprintf(name, sizeof name, "traces-%015lld-1-%06d.batch", static_cast<long long>(now.count() - age), sequence);
  return name;
}

// Lets a reader that waits in opening `fifo` go on (opening its other end does); nothing
// happens when none waits.
void releaseReaderOf(const fs::path& fifo) {
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// Runs `work` on a thread of its own and waits at most 30 s for it to return; `release` then
// frees whatever it may be stuck on, so that a failing check still ends.
template <class Work, class Release>
bool returnsWithoutWaitingForever(Work work, Release release) {
  auto done = std::async(std::launch::async, work);
  const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release();
  done.get();
  return returned;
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
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (const std::string& content :
       {std::string("not a queue file"), std::string("ZTKQ\x01\x00\x00\x00\x05garbage", 17)}) {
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

// The refusals in a row are counted in the stored record itself, so that a queue of the next
// process (or of another one sharing the folder) goes on counting where the last one stopped;
// the batches behind a dropped one in the same file go out.
TEST_F(OtelDiskQueue, RefusalsAsMalformedAreCountedInTheFileAcrossQueues) {
  {
    auto traces = spanQueue(quiet());
    traces->exportSpans(spans(1, "bad"));
    traces->exportSpans(spans(1, "next"));
    collector->answer = ExportResult::BadRequest;
    traces->flush();
    traces->flush();
    EXPECT_EQ(traces->queue().files().size(), 1u);
  }
  auto traces = spanQueue(quiet());
  ASSERT_EQ(traces->queue().files().size(), 1u);
  collector->decide = [](const SpanBatch& batch) {
    return batch[0]->name == "bad0" ? ExportResult::BadRequest : ExportResult::Success;
  };
  traces->flush();
  EXPECT_TRUE(traces->queue().files().empty());
  EXPECT_EQ(collector->names, (std::vector<std::string>{"bad0", "bad0", "bad0", "next0"}));
  EXPECT_EQ(collector->accepted, (std::vector<std::string>{"next0"}));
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
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(traces->exportSpans(spans(1, "b" + std::to_string(i) + "_")), ExportResult::Success);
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
  EXPECT_FALSE(
      PersistentSpanExporter::create(collector, folder.parent_path() / "file" / "sub", nullptr, quiet(), &error));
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

TEST(OtelQueueFile, ReaderFindsEveryIntactRecordAroundDamage) {
  using namespace queuefile;
  const std::string a = record("first"), b = record("second batch"), c = record("third");
  std::string sentB = b;
  sentB[StateOffset] = Sent;
  std::string badCrcB = b;
  badCrcB.back() ^= 0x01;
  std::string hugeLengthB = b;
  hugeLengthB[4] = '\xFF';
  struct Case {
    const char* what;
    std::string bytes;
    bool marked;
    std::vector<std::string> payloads;
    std::vector<bool> pending;
    std::uint64_t skipped;
  } cases[] = {
      {"intact", std::string(Mark) + a + b + c, true, {"first", "second batch", "third"}, {true, true, true}, 0},
      {"sent mark",
       std::string(Mark) + a + sentB + c,
       true,
       {"first", "second batch", "third"},
       {true, false, true},
       0},
      {"damaged middle", std::string(Mark) + a + badCrcB + c, true, {"first", "third"}, {true, true}, b.size()},
      {"bad length", std::string(Mark) + a + hugeLengthB + c, true, {"first", "third"}, {true, true}, b.size()},
      {"garbage between",
       std::string(Mark) + a + "xyz" + b + c,
       true,
       {"first", "second batch", "third"},
       {true, true, true},
       3},
      {"cut-off tail",
       std::string(Mark) + a + b + c.substr(0, c.size() - 2),
       true,
       {"first", "second batch"},
       {true, true},
       c.size() - 2},
      {"only the mark", std::string(Mark), true, {}, {}, 0},
      {"foreign file", "ZTKQ\x01" + a, false, {}, {}, 0},
      {"empty", "", false, {}, {}, 0},
  };
  for (const auto& c : cases) {
    Contents contents = read(c.bytes);
    EXPECT_EQ(contents.marked, c.marked) << c.what;
    std::vector<std::string> payloads;
    std::vector<bool> pending;
    for (const auto& r : contents.records) {
      payloads.emplace_back(r.payload);
      pending.push_back(r.pending);
    }
    EXPECT_EQ(payloads, c.payloads) << c.what;
    EXPECT_EQ(pending, c.pending) << c.what;
    EXPECT_EQ(contents.skippedBytes, c.skipped) << c.what;
  }
}

TEST_F(OtelDiskQueue, ADamagedRecordLosesOnlyItsOwnBatch) {
  auto traces = spanQueue(quiet());
  for (const char* prefix : {"a", "b", "c"}) ASSERT_EQ(traces->exportSpans(spans(2, prefix)), ExportResult::Success);
  ASSERT_EQ(traces->queue().files().size(), 1u);
  fs::path file = traces->queue().files()[0];
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  auto records = queuefile::read(bytes).records;
  ASSERT_EQ(records.size(), 3u);
  bytes[records[1].offset + queuefile::HeaderSize + 3] ^= 0x5A;  // inside the middle payload
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_EQ(traces->flush(), ExportResult::Success);
  EXPECT_EQ(collector->accepted, (std::vector<std::string>{"a0", "a1", "c0", "c1"}));
  EXPECT_TRUE(traces->queue().files().empty());
}

// Each stored batch is one export of at most 512 records; after a failure the batches that
// went out are not offered again.
TEST_F(OtelDiskQueue, StoredBatchesGoOutOneByOneAndOnlyOnce) {
  auto traces = spanQueue(quiet());
  ASSERT_EQ(traces->exportSpans(spans(1300, "big")), ExportResult::Success);
  ASSERT_EQ(traces->exportSpans(spans(3, "small")), ExportResult::Success);
  int calls = 0;
  collector->decide = [&](const SpanBatch&) { return ++calls == 2 ? ExportResult::Failure : ExportResult::Success; };
  traces->flush();  // the second stored batch fails: the flush stops there
  EXPECT_FALSE(traces->queue().files().empty());
  traces->flush();
  EXPECT_TRUE(traces->queue().files().empty());
  ASSERT_EQ(collector->accepted.size(), 1303u);
  std::set<std::string> distinct(collector->accepted.begin(), collector->accepted.end());
  EXPECT_EQ(distinct.size(), 1303u);
  for (std::size_t size : collector->batchSizes) EXPECT_LE(size, MaxStoredBatchItems);
  EXPECT_EQ(collector->accepted.back(), "small2");
}

// A batch the receiver finds too large is replaced by its halves until they pass; a single
// record that never passes is dropped, and nothing is sent twice.
TEST_F(OtelDiskQueue, ABatchTooLargeForTheReceiverIsSentInHalves) {
  auto traces = spanQueue(quiet());
  SpanBatch batch = spans(9, "s");
  auto huge = std::make_shared<SpanData>(*batch[4]);
  huge->name = "huge";
  batch[4] = huge;
  ASSERT_EQ(traces->exportSpans(batch), ExportResult::Success);
  collector->decide = [](const SpanBatch& b) {
    bool hasHuge = std::any_of(b.begin(), b.end(), [](const auto& span) { return span->name == "huge"; });
    return b.size() > 2 || hasHuge ? ExportResult::TooLarge : ExportResult::Success;
  };
  EXPECT_EQ(traces->flush(), ExportResult::Success);
  EXPECT_EQ(collector->accepted, (std::vector<std::string>{"s0", "s1", "s2", "s3", "s5", "s6", "s7", "s8"}));
  EXPECT_TRUE(traces->queue().files().empty());
}

TEST_F(OtelDiskQueue, AFlushGivesUpAtItsDeadlineAndLosesNothing) {
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool open = false;
  collector->decide = [&](const SpanBatch&) {
    std::unique_lock lock(gateMutex);
    gateChanged.wait(lock, [&] { return open; });
    return ExportResult::Success;
  };
  PersistencePreset preset = quiet();
  preset.maxObjectsInFile = 1;
  auto traces = spanQueue(preset);
  for (const char* prefix : {"a", "b", "c"}) traces->exportSpans(spans(1, prefix));
  EXPECT_EQ(traces->flushUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
            ExportResult::Failure);
  {
    std::lock_guard lock(gateMutex);
    open = true;
  }
  gateChanged.notify_all();
  EXPECT_EQ(traces->flush(), ExportResult::Success);
  EXPECT_EQ(collector->accepted, (std::vector<std::string>{"a0", "b0", "c0"}));
}

// Under a queue file's name another process may have left what is not a regular file: FIFOs
// (opening one to read waits for a writer), a link and a directory. The queue waits for none
// of them, reads none and moves them aside, whether it sends, removes an expired file or
// makes room for a write.
TEST_F(OtelDiskQueue, WhatIsNotARegularFileIsNeitherWaitedForNorRead) {
  auto traces = spanQueue(quiet());
  ASSERT_EQ(traces->exportSpans(spans(1, "good")), ExportResult::Success);
  const fs::path expiredFifo = folder / "traces-000000000001000-1-000000.batch";  // made in 1970
  const fs::path fifo = folder / batchName(1000, 1);
  const fs::path link = folder / batchName(900, 2);
  const fs::path directory = folder / batchName(800, 3);
  ASSERT_EQ(::mkfifo(expiredFifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path outside = folder.parent_path() / "outside.batch";
  std::ofstream(outside, std::ios::binary)
      << std::string(queuefile::Mark) + queuefile::record(otlp::encodeSpans(spans(1, "outside")));
  fs::create_symlink(outside, link);
  fs::create_directory(directory);

  ExportResult flushed = ExportResult::Failure;
  EXPECT_TRUE(returnsWithoutWaitingForever([&] { flushed = traces->flush(); },
                                           [&] {
                                             releaseReaderOf(expiredFifo);
                                             releaseReaderOf(fifo);
                                           }))
      << "the flush waited for a FIFO";
  EXPECT_EQ(flushed, ExportResult::Success);
  EXPECT_EQ(collector->names, std::vector<std::string>{"good0"});
  EXPECT_TRUE(traces->queue().files().empty()) << "everything planted is moved aside";
  EXPECT_TRUE(fs::is_regular_file(outside)) << "a link's target is not touched";

  // A write that has to make room looks at the oldest files first: a FIFO among them.
  PersistencePreset full = quiet();
  full.maxDirectorySize = 1;
  auto cramped = spanQueue(full);
  ASSERT_EQ(::mkfifo(expiredFifo.c_str(), 0600), 0);
  ExportResult written = ExportResult::Failure;
  EXPECT_TRUE(returnsWithoutWaitingForever([&] { written = cramped->exportSpans(spans(1, "direct")); },
                                           [&] { releaseReaderOf(expiredFifo); }))
      << "the write waited for a FIFO";
  EXPECT_EQ(written, ExportResult::Success);
  EXPECT_EQ(collector->names.back(), "direct0") << "no room on disk: sent directly";
}

// A worker stuck where no deadline reaches (an exporter that never answers, a file system
// that hangs) does not hold up shutdown(), nor with it the destruction of the telemetry
// pipeline at exit; it is left to end on its own.
TEST_F(OtelDiskQueue, ShutdownReturnsWhileTheWorkerIsStuck) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  PersistencePreset preset = quiet();
  preset.initialExportDelay = preset.minExportDelay = 0.001;
  preset.minFileAgeForRead = 0;
  std::string error;
  auto queue = DiskQueue::open(
      folder, "traces", preset, nullptr,
      [gate](std::string_view) {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        return DiskQueue::Answer{ExportResult::Success, {}};
      },
      &error);
  ASSERT_TRUE(queue) << error;
  ASSERT_TRUE(queue->write("payload"));
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
  }
  ztk::test::CapturingLogger::Scope logger;
  EXPECT_TRUE(returnsWithoutWaitingForever([&] { queue->shutdown(std::chrono::milliseconds(50)); },
                                           [&] {
                                             std::lock_guard lock(gate->mutex);
                                             gate->open = true;
                                             gate->changed.notify_all();
                                           }))
      << "shutdown waited for the stuck worker";
  EXPECT_TRUE(logger->contains("did not stop within 50 ms"));
  EXPECT_FALSE(queue->write("later")) << "a stopped queue takes no more writes";
  queue.reset();
}

// The folder holds the user's activity. A link is not followed (nor its target's mode
// changed), another user's folder is not used, and a folder of the user's own is made private.
// Without a folder the exporters are used directly.
TEST_F(OtelDiskQueue, TheFolderMustBeTheUsersOwnAndPrivate) {
  fs::create_directories(folder.parent_path());
  const fs::path elsewhere = folder.parent_path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directory_symlink(elsewhere, folder);
  ztk::test::CapturingLogger::Scope logger;
  std::string error;
  EXPECT_FALSE(PersistentSpanExporter::create(collector, folder, nullptr, quiet(), &error));
  EXPECT_NE(error.find(folder.string()), std::string::npos) << error;
  EXPECT_TRUE(logger->contains("telemetry disk queue unavailable"));
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(folder);

  // Another user's folder: one made for the test's "nobody" when it may, else the root
  // directory, which belongs to root.
  const bool root = ::geteuid() == 0;
  const fs::path foreign = root ? folder.parent_path() / "foreign" : fs::path("/");
  if (root) {
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    fs::permissions(foreign, fs::perms(0777));
  }
  error.clear();
  EXPECT_FALSE(PersistentSpanExporter::create(collector, foreign, nullptr, quiet(), &error));
  EXPECT_NE(error.find("does not belong to this user"), std::string::npos) << error;
  if (root) {
    EXPECT_EQ(modeOf(foreign), 0777u);
    EXPECT_TRUE(fs::is_empty(foreign));
  }

  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0777));
  EXPECT_TRUE(spanQueue(quiet()));
  EXPECT_EQ(modeOf(folder), 0700u);
}
