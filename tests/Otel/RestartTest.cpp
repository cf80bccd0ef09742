#include <gtest/gtest.h>

#include <filesystem>

#include "OtlpReceiver.h"

namespace fs = std::filesystem;

namespace {

int runHelper(const std::string& mode, const fs::path& folder, const std::string& traces, const std::string& logs) {
  std::string command = std::string(ZTK_OTEL_QUEUE_HELPER) + " " + mode + " '" + folder.string() + "' '" + traces +
                        "' '" + logs + "' > /dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// One process records while the receiver is down and exits; the next one finds the stored
// batches in the shared folder and sends them.
TEST(OtelRestart, StoredTelemetrySurvivesTheProcess) {
  fs::path folder = fs::temp_directory_path() / ("ztk_otel_restart_" + std::to_string(::getpid())) / "signals";
  fs::remove_all(folder.parent_path());
  std::string downTraces, downLogs;
  {
    OtlpReceiver gone;
    downTraces = gone.url("/v1/traces");
    downLogs = gone.url("/v1/logs");
  }
  ASSERT_EQ(runHelper("write", folder, downTraces, downLogs), 0);

  OtlpReceiver receiver;
  ASSERT_EQ(runHelper("send", folder, receiver.url("/v1/traces"), receiver.url("/v1/logs")), 0);
  auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string traces, logs;
  for (const auto& request : requests) {
    (request.path == "/v1/traces" ? traces : logs) = request.body;
  }
  EXPECT_NE(traces.find("written.before.restart"), std::string::npos);
  EXPECT_NE(traces.find("restart-writer"), std::string::npos);
  EXPECT_NE(logs.find("kept on disk"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder.parent_path());
}
