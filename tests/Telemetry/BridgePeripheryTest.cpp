#include <gtest/gtest.h>

#include <future>

#include "LocalBackend/LocalBackend.h"
#include "OtelBridge/OtelHttpSessionInstrumentation.h"
#include "OtelBridge/OtelLogRecordProcessor.h"
#include "OtelBridge/OtelLogger.h"
#include "OtelBridge/OtelOpenTelemetry.h"
#include "Platform/Otel/Registry.h"
#include "Telemetry/Recorders.h"

using namespace ztk::detail;
namespace otel = ztk::platform::otel;

namespace {

const std::string Parent = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";

// A setter that writes each key in upper case, so that what it wrote can be told apart.
class UpperSetter final : public OtelSetterImpl {
 public:
  void set(OtelCarrier& carrier, const std::string& key, const std::string& value) override {
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    carrier[upper] = value;
  }
};

class MapGetter final : public OtelGetterImpl {
 public:
  std::optional<std::vector<std::string>> get(const OtelCarrier& carrier, const std::string& key) override {
    auto it = carrier.find(key);
    if (it == carrier.end()) return std::nullopt;
    return std::vector<std::string>{it->second};
  }
};

class NothingGetter final : public OtelGetterImpl {
 public:
  std::optional<std::vector<std::string>> get(const OtelCarrier&, const std::string&) override { return std::nullopt; }
};

// A caller's propagator that notes what it is handed and writes one field.
class NotingPropagator final : public OtelTextMapPropagatorImpl {
 public:
  std::set<std::string> fields() const override { return {"x-note"}; }
  void inject(const OtelSpanContext& context, OtelCarrier& carrier, OtelSetterImpl& setter) override {
    carrier_ = &carrier;
    setter_ = &setter;
    setter.set(carrier, "x-note", context.spanId().hexString());
  }
  std::optional<OtelSpanContext> extract(const OtelCarrier&, OtelGetterImpl&) override { return std::nullopt; }
  OtelCarrier* carrier_ = nullptr;
  OtelSetterImpl* setter_ = nullptr;
};

// Puts the registry back as it was.
class BridgeRegistry : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& registry = otel::Registry::shared();
    registry.registerTracerProvider(provider_);
    registry.registerContextManager(manager_);
    registry.registerPropagators({std::make_shared<otel::W3CTraceContextPropagator>()},
                                 std::make_shared<otel::W3CBaggagePropagator>());
    ztk::platform::UrlSession::setTaskObserver(nullptr);
  }
  std::shared_ptr<otel::TracerProvider> provider_ = otel::Registry::shared().tracerProvider();
  std::shared_ptr<otel::ContextManager> manager_ = otel::Registry::shared().contextManager();
};

OtelSpanContext sampleContext() {
  return OtelSpanContext::create(OtelTraceId::traceId("0af7651916cd43dd8448eb211c80319c", 0),
                                 OtelSpanId::spanId("b7ad6b7169203331", 0), OtelTraceFlags(otel::TraceFlags{1}),
                                 OtelTraceState(otel::TraceState()));
}

}  // namespace

TEST_F(BridgeRegistry, PropagatorsWorkOnTheCallersCarrierThroughTheCallersSetterAndGetter) {
  auto propagators = OtelOpenTelemetry::instance()->propagators();
  OtelCarrier carrier{{"existing", "kept"}};
  UpperSetter upper;
  propagators.textMapPropagator().inject(sampleContext(), carrier, upper);
  EXPECT_EQ(carrier, (OtelCarrier{{"existing", "kept"}, {"TRACEPARENT", Parent}}));  // only what the setter wrote

  MapGetter getter;
  auto extracted = propagators.textMapPropagator().extract({{"traceparent", Parent}}, getter);
  ASSERT_TRUE(extracted);
  EXPECT_TRUE(extracted->isRemote());
  NothingGetter nothing;
  EXPECT_FALSE(propagators.textMapPropagator().extract({{"traceparent", Parent}}, nothing));
  EXPECT_FALSE(propagators.textMapPropagator().extract({}, getter));
  EXPECT_FALSE(propagators.textMapBaggagePropagator().extract({}, getter));

  // A caller's propagator reached through a bridge object works on the very carrier and setter.
  auto noting = std::make_shared<NotingPropagator>();
  OtelTextMapPropagator own = OtelTextMapPropagator::propagator(noting);
  OtelCarrier mine;
  own.inject(sampleContext(), mine, upper);
  EXPECT_EQ(noting->carrier_, &mine);
  EXPECT_EQ(noting->setter_, &upper);
  EXPECT_EQ(mine, (OtelCarrier{{"X-NOTE", "b7ad6b7169203331"}}));

  // Called by the SDK with a setter of its own, it writes into a dictionary whose keys then
  // replace those of the SDK's carrier.
  OtelOpenTelemetry::registerPropagatorsWithTextPropagators({own}, propagators.textMapBaggagePropagator());
  otel::TextMapCarrier sdkCarrier{{"x-note", "old"}};
  otel::CarrierSetter sdkSetter;
  otel::Registry::shared().propagators().textMapPropagator->inject(sampleContext().value(), sdkCarrier, sdkSetter);
  EXPECT_EQ(sdkCarrier, (otel::TextMapCarrier{{"x-note", "b7ad6b7169203331"}}));
  EXPECT_NE(noting->carrier_, &mine);
  EXPECT_EQ(OtelOpenTelemetry::instance()->propagators().textMapPropagator().fields(), std::set<std::string>{"x-note"});
}

TEST_F(BridgeRegistry, ContextProviderAndACallersContextManager) {
  auto tracer = OtelTracerProviderBuilder::builder().build()->get("context", std::nullopt);
  auto span = tracer->spanBuilder("active").startSpan();
  auto provider = OtelOpenTelemetry::instance()->contextProvider();
  EXPECT_FALSE(provider.activeSpan());
  provider.setActiveSpan(*span);
  auto active = provider.activeSpan();
  ASSERT_TRUE(active);
  EXPECT_NE(active.get(), span.get());
  EXPECT_EQ(active->span(), span->span());
  provider.removeContextForSpan(*span);
  EXPECT_FALSE(provider.activeSpan());

  struct Manager final : OtelContextManagerImpl {
    std::optional<OtelContextValue> getCurrentContextValue(std::int64_t key) override {
      keys.push_back(key);
      return value;
    }
    void setCurrentContextValue(std::int64_t key, const OtelContextValue& v) override {
      keys.push_back(key);
      value = v;
    }
    void removeContextValue(std::int64_t key, const OtelContextValue&) override {
      keys.push_back(key);
      value.reset();
    }
    std::vector<std::int64_t> keys;
    std::optional<OtelContextValue> value;
  };
  auto manager = std::make_shared<Manager>();
  OtelOpenTelemetry::registerContextManager(OtelContextManager::contextManager(manager));
  auto fresh = OtelOpenTelemetry::instance()->contextProvider();
  fresh.setActiveSpan(*span);
  EXPECT_EQ(fresh.activeSpan()->span(), span->span());
  otel::Registry::shared().currentBaggage();
  EXPECT_EQ(manager->keys, (std::vector<std::int64_t>{0, 0, 1}));
  // A value of another kind under the span key reads as none.
  manager->value = OtelContextValue(std::make_shared<const otel::Baggage>());
  EXPECT_FALSE(fresh.activeSpan());
  EXPECT_FALSE(provider.activeSpan());  // made before: still over the registry's old manager

  for (std::int64_t number : {0, 1}) EXPECT_TRUE(contextKeyFromNumber(number));
  EXPECT_FALSE(contextKeyFromNumber(2));
}

// The builder's setActive makes the started span the context provider's active span, and the
// parent of a span that names none, until it ends.
TEST_F(BridgeRegistry, ASpanStartedActiveIsTheActiveSpanUntilItEnds) {
  auto tracer = OtelTracerProviderBuilder::builder().build()->get("active", std::nullopt);
  auto provider = OtelOpenTelemetry::instance()->contextProvider();
  auto span = tracer->spanBuilder("active").setActive(true).startSpan();
  auto active = provider.activeSpan();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->span(), span->span());
  auto child = tracer->spanBuilder("child").startSpan();
  EXPECT_EQ(child->span()->toSpanData()->parentSpanId, span->span()->context().spanId);
  span->end();
  EXPECT_FALSE(provider.activeSpan());
  EXPECT_FALSE(tracer->spanBuilder("after").startSpan()->span()->toSpanData()->parentSpanId);
}

TEST_F(BridgeRegistry, TheHandleReadsTheOneRegistry) {
  auto first = OtelOpenTelemetry::instance();
  EXPECT_EQ(first, OtelOpenTelemetry::instance());
  auto before = OtelOpenTelemetry::instance()->tracerProvider();
  auto recording = std::make_shared<RecordingSpanExporter>();
  auto provider =
      OtelTracerProviderBuilder::builder()
          .addSpanProcessor(*OtelSimpleSpanProcessor::processor(*OtelSpanExporter::exporterWithImpl(recording)))
          .build();
  OtelOpenTelemetry::registerTracerProvider(*provider);
  auto replacement = std::make_shared<OtelOpenTelemetry>();
  OtelOpenTelemetry::setInstance(replacement);
  EXPECT_EQ(OtelOpenTelemetry::instance(), replacement);
  auto after = OtelOpenTelemetry::instance()->tracerProvider();
  EXPECT_NE(before->value(), after->value());
  EXPECT_EQ(after->value(), provider->value());
  after->get("registry", std::nullopt)->spanBuilder("through the registry").startSpan()->end();
  ASSERT_EQ(recording->spans().size(), 1u);
  OtelOpenTelemetry::setInstance(first);
}

TEST(BridgeBaggage, EntriesAndBuilders) {
  EXPECT_TRUE(OtelEntryValue::entryValue(std::string(255, 'v')));
  EXPECT_FALSE(OtelEntryValue::entryValue(std::string(256, 'v')));
  EXPECT_EQ(OtelEntryValue::entryValue(" \n" + std::string(255, 'v') + "\t ")->string(), std::string(255, 'v'));
  EXPECT_EQ(OtelEntryValue::entryValue(" \n ")->string(), "");
  EXPECT_FALSE(OtelEntryMetadata::entryMetadata(std::nullopt));
  EXPECT_FALSE(OtelEntryKey::entryKey("not a key"));

  auto key = *OtelEntryKey::entryKey("user");
  auto baggage = OtelBaggage::baggageBuilder()
                     .setNoParent()
                     .put(key, *OtelEntryValue::entryValue("alice"), OtelEntryMetadata::entryMetadata("ttl=60"))
                     .build();
  auto entries = baggage.getEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key().name(), "user");
  EXPECT_EQ(entries[0].metadata()->metadat(), "ttl=60");
  EXPECT_EQ(baggage.getEntryValueWithKey(key)->string(), "alice");
  EXPECT_TRUE(OtelBaggage::baggageBuilder().setParent(baggage).remove(key).build().getEntries().empty());
  EXPECT_TRUE(OtelBaggage(std::make_shared<const otel::Baggage>()).getEntries().empty());

  OtelCarrier carrier;
  UpperSetter upper;
  OtelOpenTelemetry::instance()->propagators().textMapBaggagePropagator().inject(baggage, carrier, upper);
  EXPECT_EQ(carrier, (OtelCarrier{{"BAGGAGE", "user=alice;ttl=60"}}));
}

// The builders take a caller's clock and pass its times through, also backwards; the logger
// builder decides whether records take the active span's context.
TEST(BridgeClocks, ProvidersUseTheCallersClockAndTheTraceContextFlag) {
  struct Backwards final : OtelClockImpl {
    OtelDate now() const override { return OtelDate(std::chrono::seconds(1000 - 10 * calls++)); }
    std::uint64_t nanoTime() const override { return 0; }
    mutable int calls = 0;
  };
  auto clock = OtelClock::clock(std::make_shared<Backwards>());
  auto spans = std::make_shared<RecordingSpanExporter>();
  auto tracer = OtelTracerProviderBuilder::builder()
                    .with(clock)
                    .addSpanProcessor(*OtelSimpleSpanProcessor::processor(*OtelSpanExporter::exporterWithImpl(spans)))
                    .build()
                    ->get("clock", std::nullopt);
  auto span = tracer->spanBuilder("timed").startSpan();
  span->end();
  ASSERT_EQ(spans->spans().size(), 1u);
  EXPECT_EQ(spans->spans()[0].startTime(), OtelDate(std::chrono::seconds(1000)));
  EXPECT_EQ(spans->spans()[0].endTime(), OtelDate(std::chrono::seconds(990)));

  auto logs = std::make_shared<RecordingLogExporter>();
  auto batch = OtelBatchLogRecordProcessor::processor(*OtelLogRecordExporter::exporterWithImpl(logs));
  auto provider =
      OtelLoggerProviderBuilder::builder().withClock(clock).withProcessors({batch->logRecordProcessor()}).build();
  auto including = provider->loggerBuilderWithInstrumentationScopeName("with").build();
  auto excluding = provider->loggerBuilderWithInstrumentationScopeName("without").setIncludeTraceContext(false).build();
  auto context = OtelOpenTelemetry::instance()->contextProvider();
  context.setActiveSpan(*span);
  including->logRecordBuilder().emit();
  excluding->logRecordBuilder().emit();
  context.removeContextForSpan(*span);
  batch->forceFlush();
  auto records = logs->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].timestamp(), OtelDate(std::chrono::seconds(980)));
  ASSERT_TRUE(records[0].spanContext());
  EXPECT_EQ(records[0].spanContext()->spanId().hexString(), span->context().spanId().hexString());
  EXPECT_FALSE(records[1].spanContext());

  auto scope = OtelInstrumentationScopeInfo::instrumentationScope("only a name");
  EXPECT_EQ(scope.name(), "only a name");
  EXPECT_FALSE(scope.version());
  EXPECT_FALSE(scope.schemaUrl());
  EXPECT_FALSE(scope.value().attributes);
}

TEST(BridgeResources, ProvidersAndTheEnvironment) {
  struct NoName final : OtelIApplicationDataSource, OtelIOperatingSystemDataSource {
    std::optional<std::string> name() const override { return std::nullopt; }
    std::optional<std::string> identifier() const override { return std::nullopt; }
    std::optional<std::string> version() const override { return "2.0"; }
    std::optional<std::string> build() const override { return std::nullopt; }
    std::optional<std::string> type() const override { return "t"; }
    std::optional<std::string> description() const override { return "d"; }
  };
  auto source = std::make_shared<NoName>();
  auto application = OtelApplicationResourceProvider(source).attributes();
  EXPECT_FALSE(application.contains("service.name"));
  EXPECT_EQ(application.at("service.version").description(), "2.0");
  auto system = OtelOSResourceProvider(source).attributes();
  EXPECT_EQ(system.at("os.name").description(), "");
  EXPECT_EQ(OtelOSResourceProvider(std::make_shared<OtelOperatingSystemDataSource>())
                .create()
                .attributes()
                .at("os.type")
                .description(),
            "linux");

  auto resource = OtelEnvVarResource::getWithEnvironment({{"OTEL_RESOURCE_ATTRIBUTES", "a=1, b = 2 ,c"}}).attributes();
  EXPECT_EQ(resource.at("a").description(), "1");
  EXPECT_EQ(resource.at("b").description(), " 2 ");
  EXPECT_FALSE(resource.contains("c"));
}

// The caller's object decides and learns through the bridge; the span and request it is
// handed are new bridge objects and copies.
TEST_F(BridgeRegistry, HttpInstrumentationCallsTheCallersObject) {
  struct Config final : OtelHttpSessionInstrumentationConfigurationImpl {
    bool shouldInstrument(const ztk::platform::UrlRequest&) override { return true; }
    bool shouldRecordPayload(const ztk::platform::UrlSession&) override { return false; }
    bool shouldInjectTracingHeaders(const ztk::platform::UrlRequest&) override { return true; }
    void injectCustomHeaders(ztk::platform::UrlRequest& request, const std::shared_ptr<OtelSpan>& span) override {
      request.headers["x-lost"] = "copy only";
      spans.push_back(span);
    }
    std::optional<std::string> nameSpan(const ztk::platform::UrlRequest&) override { return std::nullopt; }
    void spanCustomization(const ztk::platform::UrlRequest&, OtelSpanBuilder& builder) override {
      builder.setAttribute("customized", true);
    }
    void createdRequest(const ztk::platform::UrlRequest&, const std::shared_ptr<OtelSpan>& span) override {
      spans.push_back(span);
    }
    void receivedResponse(const ztk::platform::HttpUrlResponse&, const std::optional<ztk::platform::Bytes>& data,
                          const std::shared_ptr<OtelSpan>& span) override {
      responseData = data.has_value();
      spans.push_back(span);
    }
    void receivedError(const ztk::Error&, const std::optional<ztk::platform::Bytes>&,
                       const std::shared_ptr<OtelSpan>&) override {}
    std::vector<std::shared_ptr<OtelSpan>> spans;
    bool responseData = true;
  };
  auto recording = std::make_shared<RecordingSpanExporter>();
  OtelOpenTelemetry::registerTracerProvider(
      *OtelTracerProviderBuilder::builder()
           .addSpanProcessor(*OtelSimpleSpanProcessor::processor(*OtelSpanExporter::exporterWithImpl(recording)))
           .build());
  auto config = std::make_shared<Config>();
  auto instrumentation = OtelHttpSessionInstrumentation::httpSessionInstrumentation(
      OtelHttpSessionInstrumentationConfiguration::httpSessionInstrumentationConfiguration(config));

  ztk::backend::LocalBackend backend;
  ztk::platform::UrlSessionConfiguration configuration;
  configuration.testHooks = backend.sessionHooks();
  configuration.cookies = ztk::platform::UrlSessionCookies::none();
  ztk::platform::UrlSession session(configuration);
  auto url = ztk::platform::Url::parse("https://" + ztk::backend::LocalBackend::hostNames().at(0) + "/bridged");
  // The task's completion runs after the callbacks and the span's end.
  std::promise<void> completed;
  session.dataTask(ztk::platform::UrlRequest(*url), [&](auto, auto, auto) { completed.set_value(); })->resume();
  ASSERT_EQ(completed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  auto seen = backend.requests("GET", "/bridged");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasHeader("x-lost"));
  EXPECT_TRUE(seen[0].hasHeader("traceparent"));
  EXPECT_FALSE(config->responseData);
  ASSERT_EQ(config->spans.size(), 3u);
  EXPECT_NE(config->spans[0], config->spans[1]);
  EXPECT_EQ(config->spans[0]->span(), config->spans[2]->span());
  ASSERT_EQ(recording->spans().size(), 1u);
  EXPECT_EQ(recording->spans()[0].name(), "GET");
  EXPECT_EQ(recording->spans()[0].attributes().at("customized").description(), "true");
}
