#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Otel/HttpSender.h"
#include "Platform/Otel/LogProcessor.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::platform::otel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds OtlpDefaultTimeout{10000};

struct OtlpHttpOptions {
  // The full URL that receives the POSTs; nothing is appended to it.
  std::string endpoint;
  // Bounds each export request; zero or below means the default.
  std::chrono::milliseconds timeout = OtlpDefaultTimeout;
  bool gzip = true;
  // Headers of the configuration, sent before those of the environment.
  HttpHeaders headers;
  // Null: the platform's default sender.
  std::shared_ptr<HttpSender> sender;
};

namespace otlp {

// Reads OTEL_EXPORTER_OTLP_HEADERS syntax: comma-separated key=value pairs, each part trimmed
// and percent-decoded. An entry without "=", with a key that is not an HTTP token, with a bad
// percent escape or with a control character in its value is skipped and counted.
struct ParsedHeaders {
  HttpHeaders headers;
  std::size_t skipped = 0;
};
ParsedHeaders parseHeaders(std::string_view text);

// The headers of OTEL_EXPORTER_OTLP_HEADERS, read on first use and kept for the process.
// Skipped entries are reported once, by position only: header values are never logged.
const HttpHeaders& environmentHeaders();

// What an answer means for the batch: 2xx success; 400 a batch refused as malformed; 413 a
// batch too large, whose halves may pass; anything else (no answer, any other 4xx, 5xx,
// redirects) a failure worth retrying.
ExportResult classify(const HttpResponse& response);

// Posts protobuf bodies to one endpoint, gzip-compressed when asked.
class HttpClient {
 public:
  explicit HttpClient(OtlpHttpOptions options);
  ExportResult send(const std::string& body);
  void shutdown() { shutdown_ = true; }

 private:
  OtlpHttpOptions options_;
  bool validEndpoint_;
  std::atomic<bool> shutdown_{false};
};

}  // namespace otlp

// Sends span batches as OTLP/HTTP protobuf export requests.
class OtlpHttpSpanExporter final : public SpanExporter {
 public:
  explicit OtlpHttpSpanExporter(OtlpHttpOptions options) : client_(std::move(options)) {}
  ExportResult exportSpans(const SpanBatch& batch) override;
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override { client_.shutdown(); }

 private:
  otlp::HttpClient client_;
};

// Sends log batches as OTLP/HTTP protobuf export requests.
class OtlpHttpLogRecordExporter final : public LogRecordExporter {
 public:
  explicit OtlpHttpLogRecordExporter(OtlpHttpOptions options) : client_(std::move(options)) {}
  ExportResult exportLogs(const LogBatch& batch) override;
  ExportResult forceFlush() override { return ExportResult::Success; }
  void shutdown() override { client_.shutdown(); }

 private:
  otlp::HttpClient client_;
};

}  // namespace ztk::platform::otel
