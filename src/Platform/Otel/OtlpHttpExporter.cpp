#include "Platform/Otel/OtlpHttpExporter.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Platform/Log/Log.h"
#include "Platform/Otel/Gzip.h"
#include "Platform/Otel/OtlpEncoding.h"

namespace ztk::platform::otel {

namespace otlp {

namespace {

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> percentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex(text[i + 1]);
    int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool isToken(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool isFieldValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

bool isHttpUrl(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
            (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
  curl_free(scheme);
  curl_free(host);
  return ok;
}

}  // namespace

ParsedHeaders parseHeaders(std::string_view text) {
  ParsedHeaders parsed;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.empty()) continue;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      ++parsed.skipped;
      continue;
    }
    auto key = percentDecode(trim(entry.substr(0, eq)));
    auto value = percentDecode(trim(entry.substr(eq + 1)));
    if (!key || !value || !isToken(*key) || !isFieldValue(*value)) {
      ++parsed.skipped;
      continue;
    }
    parsed.headers.emplace_back(std::move(*key), std::move(*value));
  }
  return parsed;
}

const HttpHeaders& environmentHeaders() {
  static const HttpHeaders headers = [] {
    const char* text = std::getenv("OTEL_EXPORTER_OTLP_HEADERS");
    if (!text) return HttpHeaders();
    ParsedHeaders parsed = parseHeaders(text);
    if (parsed.skipped > 0) {
      ZTK_LOG_WARN("OTEL_EXPORTER_OTLP_HEADERS: {} malformed entries skipped", parsed.skipped);
    }
    return parsed.headers;
  }();
  return headers;
}

ExportResult classify(const HttpResponse& response) {
  int status = response.status;
  if (status >= 200 && status < 300) return ExportResult::Success;
  if (status == 400) return ExportResult::BadRequest;
  if (status == 413) return ExportResult::TooLarge;
  // Every other answer may change: a misrouted gateway's 404 or a proxy's error page during an
  // outage must not cost the batch.
  return ExportResult::Failure;
}

HttpClient::HttpClient(OtlpHttpOptions options)
    : options_(std::move(options)), validEndpoint_(isHttpUrl(options_.endpoint)) {
  if (!validEndpoint_) ZTK_LOG_ERROR("OTLP exporter: the endpoint is not an HTTP URL; every export will fail");
  if (options_.timeout <= std::chrono::milliseconds::zero()) {
    // A zero time-out (also what "{}" gives in an aggregate) would fail every export at once,
    // and none at all could hold an export forever: the exporter's default applies.
    ZTK_LOG_WARN("OTLP exporter: the time-out is not positive; {} ms are used", OtlpDefaultTimeout.count());
    options_.timeout = OtlpDefaultTimeout;
  }
  if (!options_.sender) options_.sender = HttpSender::makeDefault();
  // Read the environment now, on the first exporter's creation, so that later changes of the
  // variable have no effect.
  environmentHeaders();
}

ExportResult HttpClient::send(const std::string& body) {
  if (!validEndpoint_ || shutdown_) return ExportResult::Failure;
  HttpRequest request;
  request.url = options_.endpoint;
  request.timeout = options_.timeout;
  request.headers.emplace_back("Content-Type", "application/x-protobuf");
  std::optional<std::string> compressed = options_.gzip ? gzipCompress(body) : std::nullopt;
  if (compressed) {
    request.headers.emplace_back("Content-Encoding", "gzip");
    request.body = std::move(*compressed);
  } else {
    request.body = body;
  }
  for (const auto& header : options_.headers) request.headers.push_back(header);
  for (const auto& header : environmentHeaders()) request.headers.push_back(header);

  HttpResponse response = options_.sender->post(request);
  ExportResult result = classify(response);
  if (result == ExportResult::BadRequest) {
    ZTK_LOG_WARN("OTLP exporter: the receiver refused a batch as malformed (HTTP 400)");
  } else if (result == ExportResult::TooLarge) {
    ZTK_LOG_DEBUG("OTLP exporter: the receiver found a batch too large (HTTP 413)");
  } else if (result == ExportResult::Failure) {
    ZTK_LOG_DEBUG("OTLP exporter: export failed ({})",
                  response.status ? "HTTP " + std::to_string(response.status) : response.error);
  }
  return result;
}

}  // namespace otlp

ExportResult OtlpHttpSpanExporter::exportSpans(const SpanBatch& batch) {
  return client_.send(otlp::encodeSpans(batch));
}

ExportResult OtlpHttpLogRecordExporter::exportLogs(const LogBatch& batch) {
  return client_.send(otlp::encodeLogs(batch));
}

}  // namespace ztk::platform::otel
