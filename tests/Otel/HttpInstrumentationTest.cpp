#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "LocalBackend/LocalBackend.h"
#include "Platform/Otel/Registry.h"
#include "Platform/Otel/UrlSessionInstrumentation.h"

using namespace ztk::platform;
using namespace ztk::platform::otel;
using ztk::Error;
using ztk::ErrorPtr;

namespace {

class KeepSpans final : public SpanProcessor {
 public:
  bool isStartRequired() const override { return false; }
  bool isEndRequired() const override { return true; }
  void onStart(const std::optional<SpanContext>&, const std::shared_ptr<Span>&) override {}
  void onEnd(const std::shared_ptr<Span>& span) override {
    std::lock_guard lock(mutex);
    ended.push_back(span->toSpanData());
  }
  ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  std::vector<std::shared_ptr<const SpanData>> spans() {
    std::lock_guard lock(mutex);
    return ended;
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<const SpanData>> ended;
};

// Requests through URL sessions of the process while the instrumentation watches, with the
// registry's tracer provider recording the spans; the registry and the sessions' observer
// are put back afterwards.
class OtelHttpInstrumentation : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = Registry::shared().tracerProvider();
    Registry::shared().registerTracerProvider(TracerProviderBuilder().addSpanProcessor(spans).build());
    UrlSessionConfiguration configuration;
    configuration.cookies = UrlSessionCookies::none();
    configuration.testHooks = backend.sessionHooks();
    configuration.requestTimeout = std::chrono::seconds(10);
    session = std::make_unique<UrlSession>(configuration);
  }
  void TearDown() override {
    UrlSession::setTaskObserver(nullptr);
    Registry::shared().registerTracerProvider(previous);
  }

  // Sends a GET and waits for its completion.
  HttpUrlResponsePtr get(const std::string& url, ErrorPtr* error = nullptr) {
    std::promise<std::pair<HttpUrlResponsePtr, ErrorPtr>> done;
    auto answer = done.get_future();
    session
        ->dataTask(UrlRequest(*Url::parse(url)),
                   [&](std::optional<Bytes>, HttpUrlResponsePtr response, ErrorPtr e) {
                     done.set_value({std::move(response), std::move(e)});
                   })
        ->resume();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [response, e] = answer.get();
    if (error) *error = e;
    return response;
  }

  std::string host() const { return "https://" + ztk::backend::LocalBackend::hostNames().at(0); }

  ztk::backend::LocalBackend backend;
  std::shared_ptr<KeepSpans> spans = std::make_shared<KeepSpans>();
  std::shared_ptr<TracerProvider> previous;
  std::unique_ptr<UrlSession> session;
};

}  // namespace

// The span's context and the current baggage reach the back-end in W3C header fields; the
// span describes the request without its query, and ends with the answer.
TEST_F(OtelHttpInstrumentation, HeadersReachTheBackEndAndTheSpanDescribesTheRequest) {
  std::vector<std::string> told;
  std::mutex toldMutex;
  auto note = [&](std::string what) {
    std::lock_guard lock(toldMutex);
    told.push_back(std::move(what));
  };
  UrlSessionInstrumentationConfiguration c;
  c.shouldInstrument = [](const UrlRequest& r) { return r.url.path() != "/skipped"; };
  c.nameSpan = [](const UrlRequest& r) -> std::optional<std::string> {
    if (r.url.path() == "/named") return "named request";
    return std::nullopt;
  };
  c.injectCustomHeaders = [&](UrlRequest& r, const std::shared_ptr<Span>& span) {
    r.headers["x-custom"] = "yes";
    note(span ? "custom headers" : "custom headers without span");
  };
  c.createdRequest = [&](const UrlRequest& r, const std::shared_ptr<Span>&) {
    note("created " + std::string(r.headers.count("traceparent") ? "with" : "without") + " traceparent");
  };
  c.receivedResponse = [&](const HttpUrlResponse& response, const std::optional<Bytes>& data,
                           const std::shared_ptr<Span>&) {
    note("response " + std::to_string(response.statusCode) + (data ? " with data" : " without data"));
  };
  auto instrumentation = UrlSessionInstrumentation::start(c);

  auto parent = Registry::shared().tracerProvider()->get("test")->spanBuilder("parent").startSpan();
  auto baggage = BaggageBuilder().put("user", "alice", std::nullopt).put("tier", "gold", "ttl=60").build();
  auto manager = Registry::shared().contextManager();
  HttpUrlResponsePtr response;
  manager->withValue(ContextKey::ActiveSpan, parent, [&] {
    manager->withValue(ContextKey::Baggage, baggage, [&] { response = get(host() + "/probe/a?token=secret"); });
  });
  ASSERT_TRUE(response);
  auto named = get(host() + "/named");
  ASSERT_TRUE(named);
  get(host() + "/skipped");

  auto ended = spans->spans();
  ASSERT_EQ(ended.size(), 2u);
  const SpanData& span = *ended[0];
  auto probes = backend.requests("GET", "/probe/a*");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].header("traceparent"),
            "00-" + span.context.traceId.hex() + "-" + span.context.spanId.hex() + "-01");
  EXPECT_EQ(probes[0].header("baggage"), "user=alice,tier=gold;ttl=60");
  EXPECT_EQ(probes[0].header("x-custom"), "yes");
  EXPECT_FALSE(probes[0].hasHeader("tracestate"));

  EXPECT_EQ(span.name, "GET");
  EXPECT_EQ(span.kind, SpanKind::Client);
  EXPECT_EQ(span.context.traceId, parent->context().traceId);
  EXPECT_EQ(span.parentSpanId, parent->context().spanId);
  EXPECT_EQ(span.attributes.at("http.request.method").asString(), "GET");
  EXPECT_EQ(span.attributes.at("url.scheme").asString(), "https");
  EXPECT_EQ(span.attributes.at("server.address").asString(), ztk::backend::LocalBackend::hostNames().at(0));
  EXPECT_EQ(span.attributes.at("server.port").asInt(), 443);
  EXPECT_EQ(span.attributes.at("url.path").asString(), "/probe/a");
  EXPECT_EQ(span.attributes.at("http.response.status_code").asInt(), response->statusCode);
  EXPECT_EQ(span.status.code == Status::Code::Error, response->statusCode >= 400);
  for (const auto& [key, value] : span.attributes) {
    if (value.kind() == AttributeValue::Kind::String) {
      EXPECT_EQ(value.asString().find("secret"), std::string::npos) << key;
    }
  }
  EXPECT_EQ(ended[1]->name, "named request");
  EXPECT_FALSE(ended[1]->parentSpanId);  // no span was active
  EXPECT_FALSE(backend.requests("GET", "/skipped")[0].hasHeader("traceparent"));

  EXPECT_EQ(told, (std::vector<std::string>{"custom headers", "created with traceparent",
                                            "response " + std::to_string(response->statusCode) + " without data",
                                            "custom headers", "created with traceparent",
                                            "response " + std::to_string(named->statusCode) + " without data"}));
}

// A request that gets no answer ends its span with an error; what the callbacks throw does
// not reach the request.
TEST_F(OtelHttpInstrumentation, FailuresEndTheSpanWithAnError) {
  std::promise<std::string> told;
  UrlSessionInstrumentationConfiguration c;
  c.createdRequest = [](const UrlRequest&, const std::shared_ptr<Span>&) { throw std::runtime_error("callback"); };
  c.receivedError = [&](const Error& error, const std::optional<Bytes>& data, long status,
                        const std::shared_ptr<Span>&) {
    told.set_value(std::to_string(error.code()) + (data ? " data " : " no data ") + std::to_string(status));
  };
  auto instrumentation = UrlSessionInstrumentation::start(c);
  std::string closed;
  {
    ztk::backend::LocalBackend gone;
    closed = "http://127.0.0.1:" + std::to_string(gone.port()) + "/";
  }
  ErrorPtr error;
  EXPECT_FALSE(get(closed, &error));
  ASSERT_TRUE(error);
  auto result = told.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::to_string(error->code()) + " no data 0");
  auto ended = spans->spans();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]->status.code, Status::Code::Error);
  EXPECT_FALSE(ended[0]->attributes.contains("http.response.status_code"));
}
