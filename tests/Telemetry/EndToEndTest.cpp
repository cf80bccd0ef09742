#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/Otel/Gzip.h"
#include "Telemetry/TelemetryFixture.h"
#include "support/MainQueuePump.h"

using namespace ztk::detail;

namespace {

const char* const TraceRequest = "opentelemetry.proto.collector.trace.v1.ExportTraceServiceRequest";
const char* const LogsRequest = "opentelemetry.proto.collector.logs.v1.ExportLogsServiceRequest";
const char* const TraceProto = "opentelemetry/proto/collector/trace/v1/trace_service.proto";
const char* const LogsProto = "opentelemetry/proto/collector/logs/v1/logs_service.proto";

std::string filesUnder(const std::filesystem::path& folder, std::size_t& count) {
  std::string all;
  count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    all += data.str();
  }
  return all;
}

// A sender whose requests get no answer until it is released; it notes the paths asked for.
class StalledSender final : public ztk::platform::otel::HttpSender {
 public:
  ztk::platform::otel::HttpResponse post(const ztk::platform::otel::HttpRequest& request) override {
    std::unique_lock lock(mutex_);
    paths_.insert(request.url.substr(request.url.rfind("/v1/")));
    released_.wait(lock, [&] { return open_; });
    return {200, ""};
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  std::set<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  std::set<std::string> paths_;
};

}  // namespace

// A flush has one deadline for both signals, which flush at once: a receiver that never
// answers holds neither the caller beyond it nor one signal behind the other.
TEST_F(TelemetryFixture, FlushHasOneDeadlineForBothSignals) {
  auto sender = std::make_shared<StalledSender>();
  auto& service = start(std::nullopt, sender, std::chrono::milliseconds(1500));
  service.createSpan("stalled")->end();
  service.logMessage(TelemetryMessage(2, "stalled", std::nullopt));
  std::atomic<bool> returned{false};
  std::thread flusher([&] {
    service.flush();
    returned = true;
  });
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return returned.load(); }, std::chrono::seconds(20)));
  EXPECT_EQ(sender->paths(), (std::set<std::string>{"/v1/logs", "/v1/traces"}));
  sender->release();
  flusher.join();
}

// From the front to the receiver: valid OTLP with resource and attributes; the stored queue
// and every body hold the token id, never the whole access token.
TEST_F(TelemetryFixture, EndToEndThroughTheQueueToTheReceiver) {
  const std::string secret = "SECRET-REST-OF-TOKEN";
  receiver_.setStatus(503);
  auto& service = start();
  setToken("tok123|" + secret);
  auto span = service.createSpan("e2e.span", {{"k", "v"}});
  service.logMessage(TelemetryMessage(3, "e2e message", std::nullopt), span);
  span->end(1);
  service.logEvent(TelemetryEvent("e2e.event", ztk::Json{{"n", 5}}));

  // The receiver refuses, so the batches stay in the queue folder.
  service.flush();
  std::size_t files = 0;
  std::string stored = filesUnder(folder_ / "caches" / "ztk_otel" / "signals", files);
  EXPECT_GE(files, 2u);
  EXPECT_NE(stored.find("tok123"), std::string::npos);
  EXPECT_EQ(stored.find(secret), std::string::npos);

  receiver_.setStatus(200);
  service.flush();
  EXPECT_EQ(filesUnder(folder_ / "caches" / "ztk_otel" / "signals", files).size(), 0u);

  std::string traces, logs;
  for (const auto& request : receiver_.requests()) {
    EXPECT_EQ(request.contentType, "application/x-protobuf");
    EXPECT_EQ(request.contentEncoding, "gzip");
    EXPECT_EQ(request.body.find(secret), std::string::npos) << request.path;
    auto gzipped = ztk::platform::otel::gzipCompress(request.body);
    ASSERT_TRUE(gzipped);
    if (request.path == "/v1/traces")
      traces = decodeWithProtoc(*gzipped, TraceRequest, TraceProto);
    else if (request.path == "/v1/logs")
      logs = decodeWithProtoc(*gzipped, LogsRequest, LogsProto);
    else
      ADD_FAILURE() << request.path;
  }
  ASSERT_FALSE(traces.empty());
  ASSERT_FALSE(logs.empty());
  for (const std::string& text : {traces, logs}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
    for (const char* part : {R"(key: "user.token_id" value { string_value: "tok123" })",
                             R"(key: "service.name" value { string_value: "ZandrelTetherKit" })",
                             R"(key: "app.id" value { string_value: "com.example.host" })",
                             R"(key: "os.type" value { string_value: "linux" })"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
  }
  for (const char* part : {R"(name: "e2e.span")", R"(key: "k" value { string_value: "v" })", "code: STATUS_CODE_OK",
                           R"(name: "com.zandrel.tetherkit" version: "semver:1.0.0")"}) {
    EXPECT_NE(traces.find(part), std::string::npos) << part << "\n" << traces;
  }
  for (const char* part :
       {R"(body { string_value: "e2e message" })", "severity_number: SEVERITY_NUMBER_WARN",
        R"(key: "event.name" value { string_value: "e2e.event" })",
        R"(key: "event.domain" value { string_value: "device" })", R"(key: "n" value { int_value: 5 })"}) {
    EXPECT_NE(logs.find(part), std::string::npos) << part << "\n" << logs;
  }
}
