#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "OtlpReceiver.h"
#include "Platform/Otel/DiskQueue.h"
#include "Platform/Otel/OtlpEncoding.h"

namespace fs = std::filesystem;
using namespace ztk::platform::otel;

namespace {

int runHelper(const std::string& arguments) {
  std::string command = std::string(ZTK_OTEL_QUEUE_HELPER) + " " + arguments + " > /dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> spanIds(std::string_view body) {
  std::vector<std::string> ids;
  if (auto batch = otlp::decodeSpans(body)) {
    for (const auto& span : *batch) ids.push_back(span->context.spanId.hex());
  }
  return ids;
}

// One user's processes sharing a queue folder, with a receiver that counts what it gets by
// span id.
class OtelSharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ztk_otel_restart_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "signals";
    fs::remove_all(folder.parent_path());
    OtlpReceiver gone;
    downTraces = gone.url("/v1/traces");
    downLogs = gone.url("/v1/logs");
  }
  void TearDown() override { fs::remove_all(folder.parent_path()); }

  // Writes `batches` stored batches of `perBatch` spans in one process while the receiver is
  // down; answers the ids of what is on disk now.
  std::vector<std::string> writeWhileDown(int batches, int perBatch) {
    EXPECT_EQ(runHelper("write " + shellQuoted(folder.string()) + " " + shellQuoted(downTraces) + " " +
                        shellQuoted(downLogs) + " " + std::to_string(batches) + " " + std::to_string(perBatch)),
              0);
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("traces-", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::string data = bytes.str();
      for (const auto& record : queuefile::read(data).records) {
        auto more = spanIds(record.payload);
        ids.insert(ids.end(), more.begin(), more.end());
      }
    }
    return ids;
  }

  int send() {
    return runHelper("send " + shellQuoted(folder.string()) + " " + shellQuoted(receiver.url("/v1/traces")) + " " +
                     shellQuoted(receiver.url("/v1/logs")));
  }

  // How often each span id reached the receiver in a request it accepted.
  std::map<std::string, int> delivered() {
    std::map<std::string, int> counts;
    for (const auto& request : receiver.requests()) {
      if (request.path != "/v1/traces" || request.status != 200) continue;
      for (const auto& id : spanIds(request.body)) ++counts[id];
    }
    return counts;
  }

  bool tracesLeft() {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".batch" && entry.path().filename().string().rfind("traces-", 0) == 0)
        return true;
    }
    return false;
  }

  void expectEachOnce(const std::vector<std::string>& written) {
    auto counts = delivered();
    EXPECT_EQ(counts.size(), written.size());
    for (const auto& id : written) EXPECT_EQ(counts[id], 1) << id;
  }

  fs::path folder;
  std::string downTraces, downLogs;
  OtlpReceiver receiver;
};

}  // namespace

// One process records while the receiver is down and exits; the next one finds the stored
// batches in the shared folder and sends them.
TEST_F(OtelSharedFolder, StoredTelemetrySurvivesTheProcess) {
  auto written = writeWhileDown(1, 1);
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(send(), 0);
  expectEachOnce(written);
  std::string logs;
  for (const auto& request : receiver.requests()) {
    if (request.path == "/v1/logs") logs += request.body;
    if (request.path == "/v1/traces") {
      EXPECT_NE(request.body.find("restart-writer"), std::string::npos);
    }
  }
  EXPECT_NE(logs.find("kept on disk"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A process that stops at a failed export leaves the batches it delivered marked: the next
// one sends only the rest.
TEST_F(OtelSharedFolder, TheNextProcessSendsOnlyWhatWasLeft) {
  auto written = writeWhileDown(6, 20);
  ASSERT_EQ(written.size(), 120u);
  std::atomic<int> traceRequests{0};
  receiver.setHandler([&](const OtlpReceiver::Request& request) {
    if (request.path != "/v1/traces") return 200;
    return ++traceRequests <= 3 ? 200 : 503;
  });
  ASSERT_EQ(send(), 0);
  EXPECT_TRUE(tracesLeft());
  receiver.setHandler(nullptr);
  ASSERT_EQ(send(), 0);
  EXPECT_FALSE(tracesLeft());
  expectEachOnce(written);
}

// Two processes flush the same folder at once: each claims the files it sends, so every
// stored batch arrives once. The receiver holds the first request until a second one is on
// its way, which proves that both processes were sending at the same time.
TEST_F(OtelSharedFolder, TwoProcessesDeliverEachStoredBatchOnce) {
  auto written = writeWhileDown(8, 25);
  ASSERT_EQ(written.size(), 200u);
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0;
  bool overlapped = false;
  receiver.setHandler([&](const OtlpReceiver::Request& request) {
    if (request.path != "/v1/traces") return 200;
    std::unique_lock lock(mutex);
    ++inFlight;
    if (inFlight >= 2) overlapped = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return overlapped; });
    --inFlight;
    return 200;
  });
  std::thread first([&] { EXPECT_EQ(send(), 0); });
  std::thread second([&] { EXPECT_EQ(send(), 0); });
  first.join();
  second.join();
  EXPECT_TRUE(overlapped);
  EXPECT_FALSE(tracesLeft());
  expectEachOnce(written);
}
