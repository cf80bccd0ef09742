#include <gtest/gtest.h>

#include <cstdlib>

#include "OtlpReceiver.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/OtlpEncoding.h"
#include "Platform/Otel/OtlpHttpExporter.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

namespace {

// The exporters read OTEL_EXPORTER_OTLP_HEADERS once per process; this program sets it before
// anything else runs. The malformed entries ("broken", a bad escape) are skipped.
const bool environmentSet = [] {
  return setenv("OTEL_EXPORTER_OTLP_HEADERS", " x-api-key = secret%20value ,broken,bad=%zz, x-tenant=t1", 1) == 0;
}();

const char* const TraceRequest = "opentelemetry.proto.collector.trace.v1.ExportTraceServiceRequest";
const char* const LogsRequest = "opentelemetry.proto.collector.logs.v1.ExportLogsServiceRequest";

Resource testResource() {
  return Resource::create({{"service.name", AttributeValue("otlp-test")}, {"app.id", AttributeValue("host.app")}});
}

std::shared_ptr<const SpanData> endedSpan() {
  struct Keep final : SpanProcessor {
    bool isStartRequired() const override { return false; }
    bool isEndRequired() const override { return true; }
    void onStart(const std::optional<SpanContext>&, const std::shared_ptr<Span>&) override {}
    void onEnd(const std::shared_ptr<Span>& span) override { data = span->toSpanData(); }
    ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
    ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
    std::shared_ptr<const SpanData> data;
  };
  auto keep = std::make_shared<Keep>();
  auto tracer = TracerProviderBuilder()
                    .withResource(testResource())
                    .addSpanProcessor(keep)
                    .build()
                    ->get("ZandrelTetherKit", "semver:1.0.0");
  auto parent = tracer->spanBuilder("fetch_content").setKind(SpanKind::Client).startSpan();
  parent->setAttribute("service.id", AttributeValue("svc-1"));
  parent->setAttribute("count", AttributeValue(std::int64_t{42}));
  parent->addEvent("login.action.back", {{"flag", AttributeValue(true)}});
  parent->setStatus(Status::error("boom"));
  parent->end();
  return keep->data;
}

}  // namespace

TEST(OtelOtlp, SpanExportIsAGzippedProtobufPostToExactlyTheUrl) {
  ASSERT_TRUE(environmentSet);
  OtlpReceiver receiver;
  auto sent = std::make_shared<RecordingSender>();
  OtlpHttpSpanExporter exporter({receiver.url("/base/v1/traces"), {}, true, {}, sent});
  auto span = endedSpan();
  ASSERT_EQ(exporter.exportSpans({span}), ExportResult::Success);
  ASSERT_EQ(receiver.count(), 1u);
  auto request = receiver.requests()[0];
  EXPECT_EQ(request.path, "/base/v1/traces");
  EXPECT_EQ(request.contentType, "application/x-protobuf");
  EXPECT_EQ(request.contentEncoding, "gzip");

  EXPECT_FALSE(request.body.empty());
  std::string text = decodeWithProtoc(sent->bodies().at(0), TraceRequest,
                                      "opentelemetry/proto/collector/trace/v1/trace_service.proto");
  ASSERT_FALSE(text.empty());
  for (const std::string& expected : {
           std::string("key: \"service.name\" value { string_value: \"otlp-test\""),
           std::string("scope { name: \"ZandrelTetherKit\" version: \"semver:1.0.0\" }"),
           std::string("name: \"fetch_content\""),
           std::string("kind: SPAN_KIND_CLIENT"),
           std::string("int_value: 42"),
           std::string("name: \"login.action.back\""),
           std::string("bool_value: true"),
           std::string("status { message: \"boom\" code: STATUS_CODE_ERROR }"),
           std::string("flags: 257"),
           std::string("start_time_unix_nano: " + std::to_string(toUnixNanos(span->startTime))),
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
  }
}

TEST(OtelOtlp, LogExportCarriesResourceScopeAndRecordFields) {
  OtlpReceiver receiver;
  auto sent = std::make_shared<RecordingSender>();
  struct Forward final : LogRecordProcessor {
    explicit Forward(std::shared_ptr<LogRecordExporter> e) : exporter(std::move(e)) {}
    void onEmit(std::shared_ptr<const LogRecord> record) override { result = exporter->exportLogs({record}); }
    ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
    ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
    std::shared_ptr<LogRecordExporter> exporter;
    ExportResult result = ExportResult::Failure;
  };
  auto forward = std::make_shared<Forward>(
      std::make_shared<OtlpHttpLogRecordExporter>(OtlpHttpOptions{receiver.url("/v1/logs"), {}, true, {}, sent}));
  auto logger = LoggerProviderBuilder()
                    .withResource(testResource())
                    .withProcessors({forward})
                    .build()
                    ->loggerBuilder("ZandrelTetherKit")
                    .setEventDomain("device")
                    .build();
  SpanContext context{TraceId::fromHex("0af7651916cd43dd8448eb211c80319c"),
                      SpanId::fromHex("b7ad6b7169203331"),
                      TraceFlags{1},
                      {},
                      false};
  logger->logRecordBuilder()
      .setBody(AttributeValue("page said hello"))
      .setSeverity(Severity::Warn)
      .setSpanContext(context)
      .setAttribute("user.token_id", AttributeValue("abc"))
      .emit();
  ASSERT_EQ(forward->result, ExportResult::Success);
  logger->eventBuilder("configured").emit();
  ASSERT_EQ(receiver.count(), 2u);

  std::string log =
      decodeWithProtoc(sent->bodies().at(0), LogsRequest, "opentelemetry/proto/collector/logs/v1/logs_service.proto");
  for (const char* expected :
       {"string_value: \"otlp-test\"", "name: \"ZandrelTetherKit\"", "severity_number: SEVERITY_NUMBER_WARN",
        "severity_text: \"WARN\"", "body { string_value: \"page said hello\" }", "key: \"user.token_id\"", "flags: 1",
        "trace_id: \"\\n\\367e\\031\\026\\315C\\335\\204H\\353!\\034\\2001\\234\""}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\nin\n" << log;
  }
  std::string event =
      decodeWithProtoc(sent->bodies().at(1), LogsRequest, "opentelemetry/proto/collector/logs/v1/logs_service.proto");
  for (const char* expected : {"event_name: \"configured\"", "key: \"event.domain\"", "string_value: \"device\""}) {
    EXPECT_NE(event.find(expected), std::string::npos) << expected << "\nin\n" << event;
  }
}

TEST(OtelOtlp, EnvironmentHeadersAreReadOnceAndMalformedOnesSkipped) {
  OtlpReceiver receiver;
  OtlpHttpSpanExporter first({receiver.url("/v1/traces"), {}, true, {}, nullptr});
  setenv("OTEL_EXPORTER_OTLP_HEADERS", "x-api-key=changed", 1);
  OtlpHttpSpanExporter exporter({receiver.url("/v1/traces"), {}, true, {}, nullptr});
  ASSERT_EQ(exporter.exportSpans({endedSpan()}), ExportResult::Success);
  auto headers = receiver.requests().at(0).headers;
  EXPECT_EQ(headers.find("x-api-key")->second, "secret value");
  EXPECT_EQ(headers.find("x-tenant")->second, "t1");
  EXPECT_EQ(headers.count("broken"), 0u);
  EXPECT_EQ(headers.count("bad"), 0u);
}

TEST(OtelOtlp, HeaderParsingTable) {
  struct Case {
    const char* text;
    HttpHeaders headers;
    std::size_t skipped;
  } cases[] = {
      {"", {}, 0},
      {"a=1,b=2", {{"a", "1"}, {"b", "2"}}, 0},
      {"  a  =  x y  ", {{"a", "x y"}}, 0},
      {"a=%3D%2C", {{"a", "=,"}}, 0},
      {"k=v=w", {{"k", "v=w"}}, 0},
      {"novalue,=v,a b=1,c=%0D%0Ainjected,d=%4", {}, 5},
      {"ok=1,,", {{"ok", "1"}}, 0},
  };
  for (const auto& c : cases) {
    auto parsed = otlp::parseHeaders(c.text);
    EXPECT_EQ(parsed.headers, c.headers) << c.text;
    EXPECT_EQ(parsed.skipped, c.skipped) << c.text;
  }
}

TEST(OtelOtlp, ReceiverAnswersDecideRetryOrDrop) {
  struct Case {
    int status;
    ExportResult expected;
  } cases[] = {{200, ExportResult::Success},  {202, ExportResult::Success}, {400, ExportResult::BadRequest},
               {401, ExportResult::Failure},  {403, ExportResult::Failure}, {404, ExportResult::Failure},
               {405, ExportResult::Failure},  {408, ExportResult::Failure}, {410, ExportResult::Failure},
               {413, ExportResult::TooLarge}, {422, ExportResult::Failure}, {429, ExportResult::Failure},
               {500, ExportResult::Failure},  {503, ExportResult::Failure}};
  OtlpReceiver receiver;
  OtlpHttpLogRecordExporter exporter({receiver.url("/v1/logs"), {}, true, {}, nullptr});
  for (const auto& c : cases) {
    receiver.setStatus(c.status);
    EXPECT_EQ(exporter.exportLogs({}), c.expected) << c.status;
  }
  EXPECT_EQ(otlp::classify(HttpResponse{0, "refused"}), ExportResult::Failure);
  EXPECT_EQ(otlp::classify(HttpResponse{302, ""}), ExportResult::Failure);
}

// A redirect is an answer, not a hop: the batch fails without a second request, and a cookie
// the receiver sets never comes back.
TEST(OtelOtlp, TheDefaultSenderFollowsNoRedirectAndKeepsNoCookie) {
  OtlpReceiver receiver;
  receiver.setStatus(307);
  receiver.setAnswerHeaders({{"Location", receiver.url("/elsewhere")}, {"Set-Cookie", "session=abc; Path=/"}});
  OtlpHttpLogRecordExporter exporter({receiver.url("/v1/logs"), std::chrono::seconds(10), true, {}, nullptr});
  EXPECT_EQ(exporter.exportLogs({}), ExportResult::Failure);
  receiver.setStatus(200);
  EXPECT_EQ(exporter.exportLogs({}), ExportResult::Success);
  auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/logs");
    EXPECT_EQ(request.headers.count("Cookie"), 0u);
  }
}

TEST(OtelOtlp, ADownReceiverOrABadEndpointFailsTheExport) {
  std::string downUrl;
  {
    OtlpReceiver gone;
    downUrl = gone.url("/v1/traces");
  }
  OtlpHttpSpanExporter down({downUrl, std::chrono::milliseconds(2000), true, {}, nullptr});
  EXPECT_EQ(down.exportSpans({endedSpan()}), ExportResult::Failure);
  for (const char* endpoint : {"", "not a url", "ftp://127.0.0.1/v1/traces", "file:///tmp/x"}) {
    OtlpHttpSpanExporter bad({endpoint, {}, true, {}, nullptr});
    EXPECT_EQ(bad.exportSpans({endedSpan()}), ExportResult::Failure) << endpoint;
  }
}

TEST(OtelOtlp, EncodingRoundTripsEverySpanField) {
  auto span = endedSpan();
  auto copy = std::make_shared<SpanData>(*span);
  copy->parentSpanId = SpanId::random();
  copy->hasRemoteParent = true;
  copy->context.traceState = TraceState().setting("k", "v");
  copy->links.push_back(SpanLink{SpanContext{TraceId::random(), SpanId::random(), TraceFlags{1}, {}, true},
                                 {{"l", AttributeValue(std::vector<double>{1.5, 2.5})}},
                                 2});
  copy->totalRecordedLinks = 3;
  copy->totalAttributeCount = 9;
  copy->attributes.emplace("nested",
                           AttributeValue::keyValueList({{"inner", AttributeValue(std::vector<bool>{true})}}));
  auto decoded = otlp::decodeSpans(otlp::encodeSpans({copy}));
  ASSERT_TRUE(decoded && decoded->size() == 1);
  const SpanData& back = *decoded->at(0);
  EXPECT_EQ(back.context, copy->context);
  EXPECT_EQ(back.parentSpanId, copy->parentSpanId);
  EXPECT_TRUE(back.hasRemoteParent);
  EXPECT_EQ(*back.resource, *copy->resource);
  EXPECT_EQ(*back.scope, *copy->scope);
  EXPECT_EQ(back.name, copy->name);
  EXPECT_EQ(back.kind, copy->kind);
  EXPECT_EQ(back.startTime, copy->startTime);
  EXPECT_EQ(back.endTime, copy->endTime);
  EXPECT_EQ(back.attributes, copy->attributes);
  EXPECT_EQ(back.events, copy->events);
  EXPECT_EQ(back.links, copy->links);
  EXPECT_EQ(back.status, copy->status);
  EXPECT_EQ(back.totalAttributeCount, 9u);
  EXPECT_EQ(back.totalRecordedLinks, 3u);
  EXPECT_FALSE(otlp::decodeSpans("\xff\xff garbage"));
}
