#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Otel/Context.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/Registry.h"
#include "Platform/Otel/ResourceDetection.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

namespace {

// Keeps what is emitted.
class KeepLogs final : public LogRecordProcessor {
 public:
  void onEmit(std::shared_ptr<const LogRecord> record) override { records.push_back(std::move(record)); }
  ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  ExportResult shutdown(std::optional<std::chrono::milliseconds>) override { return ExportResult::Success; }
  std::vector<std::shared_ptr<const LogRecord>> records;
};

// A clock that answers the times it is given, one per call.
class ScriptedClock final : public ztk::platform::otel::Clock {
 public:
  explicit ScriptedClock(std::vector<std::uint64_t> nanos) : nanos_(std::move(nanos)) {}
  Timestamp now() const override { return fromUnixNanos(nanos_[next_++ % nanos_.size()]); }

 private:
  std::vector<std::uint64_t> nanos_;
  mutable std::size_t next_ = 0;
};

struct Source final : ApplicationDataSource, OperatingSystemDataSource, TelemetryDataSource, DeviceDataSource {
  std::optional<std::string> nameValue, versionValue, buildValue, osName;
  std::optional<std::string> name() const override { return nameValue; }
  std::optional<std::string> identifier() const override { return std::nullopt; }
  std::optional<std::string> version() const override { return versionValue; }
  std::optional<std::string> build() const override { return buildValue; }
  std::optional<std::string> type() const override { return "test-os"; }
  std::optional<std::string> description() const override { return std::nullopt; }
  std::optional<std::string> language() const override { return std::nullopt; }
  std::optional<std::string> model() const override { return "Model 7"; }
};

std::string textOf(const Attributes& attributes, const std::string& key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? "<absent>" : it->second.asString();
}

}  // namespace

TEST(OtelContext, KeysAndThePerThreadStacks) {
  struct {
    long long number;
    std::optional<ContextKey> key;
  } keys[] = {{0, ContextKey::ActiveSpan}, {1, ContextKey::Baggage}, {2, std::nullopt}, {-1, std::nullopt}};
  for (const auto& k : keys) EXPECT_EQ(contextKey(k.number), k.key) << k.number;

  ThreadContextManager manager;
  auto tracer = TracerProviderBuilder().build()->get("context");
  auto outer = tracer->spanBuilder("outer").startSpan();
  auto inner = tracer->spanBuilder("inner").startSpan();
  EXPECT_FALSE(manager.currentValue(ContextKey::ActiveSpan));
  manager.setCurrentValue(ContextKey::ActiveSpan, outer);
  manager.withValue(ContextKey::ActiveSpan, inner, [&] {
    EXPECT_EQ(manager.currentValue(ContextKey::ActiveSpan), ContextValue(inner));
    std::thread([&] { EXPECT_FALSE(manager.currentValue(ContextKey::ActiveSpan)); }).join();
  });
  EXPECT_EQ(manager.currentValue(ContextKey::ActiveSpan), ContextValue(outer));
  EXPECT_FALSE(ThreadContextManager().currentValue(ContextKey::ActiveSpan));  // another manager
  manager.removeValue(ContextKey::ActiveSpan, outer);
  EXPECT_FALSE(manager.currentValue(ContextKey::ActiveSpan));
}

// A span made current on one thread whose context ends on another (an operation finished by a
// callback elsewhere) stops being active where it was made current: later log records there
// do not take the ended span as their parent.
TEST(OtelContext, ARemovalOnAnotherThreadFindsTheValueWhereItWasSet) {
  auto keep = std::make_shared<KeepLogs>();
  auto logger = LoggerProviderBuilder().withProcessors({keep}).build()->loggerBuilder("l").build();
  auto manager = Registry::shared().contextManager();
  auto tracer = TracerProviderBuilder().build()->get("context");
  auto outer = tracer->spanBuilder("outer").startSpan();
  auto ended = tracer->spanBuilder("ended").startSpan();
  manager->setCurrentValue(ContextKey::ActiveSpan, outer);
  manager->setCurrentValue(ContextKey::ActiveSpan, ended);
  std::thread([&] {
    manager->removeValue(ContextKey::ActiveSpan, ended);
    ended->end();
  }).join();
  EXPECT_EQ(manager->currentValue(ContextKey::ActiveSpan), ContextValue(outer));
  logger->logRecordBuilder().emit();
  ASSERT_EQ(keep->records.size(), 1u);
  EXPECT_EQ(keep->records[0]->spanContext, outer->context());

  // A thread that set the value itself removes its own setting; one set nowhere changes nothing.
  std::thread([&] {
    manager->setCurrentValue(ContextKey::ActiveSpan, outer);
    manager->removeValue(ContextKey::ActiveSpan, outer);
    EXPECT_FALSE(manager->currentValue(ContextKey::ActiveSpan));
    manager->removeValue(ContextKey::ActiveSpan, ended);
  }).join();
  EXPECT_EQ(manager->currentValue(ContextKey::ActiveSpan), ContextValue(outer));
  manager->removeValue(ContextKey::ActiveSpan, outer);
  EXPECT_FALSE(manager->currentValue(ContextKey::ActiveSpan));
}

// Records of a logger that includes the trace context take the span active in the registry's
// context when they carry none of their own.
TEST(OtelContext, LoggersTakeTheActiveSpanUnlessToldNot) {
  auto keep = std::make_shared<KeepLogs>();
  auto provider = LoggerProviderBuilder().withProcessors({keep}).build();
  auto including = provider->loggerBuilder("with").build();
  auto excluding = provider->loggerBuilder("without").setIncludeTraceContext(false).build();
  auto span = TracerProviderBuilder().build()->get("context")->spanBuilder("active").startSpan();
  SpanContext own{TraceId::random(), SpanId::random(), TraceFlags{1}, {}, false};

  auto manager = Registry::shared().contextManager();
  manager->withValue(ContextKey::ActiveSpan, span, [&] {
    including->logRecordBuilder().emit();
    excluding->logRecordBuilder().emit();
    including->logRecordBuilder().setSpanContext(own).emit();
    including->eventBuilder("event").emit();
  });
  including->logRecordBuilder().emit();
  ASSERT_EQ(keep->records.size(), 5u);
  EXPECT_EQ(keep->records[0]->spanContext, span->context());
  EXPECT_FALSE(keep->records[1]->spanContext);
  EXPECT_EQ(keep->records[2]->spanContext, own);
  EXPECT_EQ(keep->records[3]->spanContext, span->context());
  EXPECT_FALSE(keep->records[4]->spanContext);
}

// A span started active is the parent of the spans and log records that follow on its thread,
// up to its end: not on other threads, not of a span started without a parent, and no longer
// after the end, when the span that was active before it is again.
TEST(OtelContext, ASpanStartedActiveParentsWhatFollowsOnItsThreadUntilItEnds) {
  auto keep = std::make_shared<KeepLogs>();
  auto logger = LoggerProviderBuilder().withProcessors({keep}).build()->loggerBuilder("l").build();
  auto tracer = TracerProviderBuilder().build()->get("active");
  auto parentOf = [](const std::shared_ptr<Span>& span) { return span->toSpanData()->parentSpanId; };

  auto outer = tracer->spanBuilder("outer").setActive(true).startSpan();
  auto inactive = tracer->spanBuilder("inactive").setActive(false).startSpan();
  auto active = tracer->spanBuilder("active").setActive(true).startSpan();
  EXPECT_FALSE(parentOf(outer));
  EXPECT_EQ(parentOf(inactive), outer->context().spanId);
  EXPECT_EQ(parentOf(active), outer->context().spanId);
  EXPECT_EQ(Registry::shared().activeSpan(), active);

  auto child = tracer->spanBuilder("child").startSpan();
  EXPECT_EQ(child->context().traceId, active->context().traceId);
  EXPECT_EQ(parentOf(child), active->context().spanId);
  EXPECT_FALSE(parentOf(tracer->spanBuilder("root").setNoParent().startSpan()));
  logger->logRecordBuilder().emit();
  std::thread([&] {
    EXPECT_FALSE(parentOf(tracer->spanBuilder("elsewhere").startSpan()));
    logger->logRecordBuilder().emit();
  }).join();
  child->end();
  inactive->end();
  EXPECT_EQ(parentOf(tracer->spanBuilder("second").startSpan()), active->context().spanId);

  active->end();
  EXPECT_EQ(parentOf(tracer->spanBuilder("after").startSpan()), outer->context().spanId);
  logger->logRecordBuilder().emit();
  outer->end();
  EXPECT_FALSE(Registry::shared().activeSpan());
  EXPECT_FALSE(parentOf(tracer->spanBuilder("last").startSpan()));
  logger->logRecordBuilder().emit();

  ASSERT_EQ(keep->records.size(), 4u);
  EXPECT_EQ(keep->records[0]->spanContext, active->context());
  EXPECT_FALSE(keep->records[1]->spanContext);
  EXPECT_EQ(keep->records[2]->spanContext, outer->context());
  EXPECT_FALSE(keep->records[3]->spanContext);
}

TEST(OtelRegistry, DefaultsAndRegistrations) {
  Registry registry;
  CarrierSetter setter;
  TextMapCarrier carrier;
  SpanContext context{TraceId::random(), SpanId::random(), TraceFlags{1}, {}, false};
  registry.propagators().textMapPropagator->inject(context, carrier, setter);
  EXPECT_EQ(carrier.count("traceparent"), 1u);
  EXPECT_EQ(registry.propagators().baggagePropagator->fields(), (std::set<std::string>{"baggage"}));

  auto provider = TracerProviderBuilder().build();
  EXPECT_NE(registry.tracerProvider(), provider);
  registry.registerTracerProvider(provider);
  EXPECT_EQ(registry.tracerProvider(), provider);

  auto manager = std::make_shared<ThreadContextManager>();
  registry.registerContextManager(manager);
  auto span = provider->get("r")->spanBuilder("s").startSpan();
  auto baggage = std::make_shared<const Baggage>(std::vector<BaggageEntry>{{"k", "v", std::nullopt}});
  manager->setCurrentValue(ContextKey::ActiveSpan, span);
  manager->setCurrentValue(ContextKey::Baggage, baggage);
  EXPECT_EQ(registry.activeSpan(), span);
  EXPECT_EQ(registry.currentBaggage(), baggage);
  // The manager's builders start from the current baggage.
  EXPECT_EQ(registry.baggageManager()->baggageBuilder().put("x", "y", std::nullopt).build()->entries().size(), 2u);
  manager->setCurrentValue(ContextKey::ActiveSpan, baggage);  // not a span: reads as none
  EXPECT_FALSE(registry.activeSpan());

  registry.registerPropagators({}, nullptr);
  carrier.clear();
  registry.propagators().textMapPropagator->inject(context, carrier, setter);
  EXPECT_TRUE(carrier.empty());
  EXPECT_TRUE(registry.propagators().baggagePropagator);
}

TEST(OtelResources, ProvidersOverCallerSources) {
  struct Case {
    std::optional<std::string> name, version, build;
    std::string serviceName, serviceVersion;
  } cases[] = {
      {"App", "2.0", std::nullopt, "App", "2.0"},
      {"App", "2.0", "45", "App", "2.0 (45)"},
      {std::nullopt, std::nullopt, "45", "<absent>", "45"},
      {std::nullopt, std::nullopt, std::nullopt, "<absent>", "<absent>"},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<Source>();
    source->nameValue = c.name;
    source->versionValue = c.version;
    source->buildValue = c.build;
    auto attributes = ApplicationResourceProvider(source).attributes();
    EXPECT_EQ(textOf(attributes, "service.name"), c.serviceName);
    EXPECT_EQ(textOf(attributes, "service.version"), c.serviceVersion);
  }
  auto source = std::make_shared<Source>();
  auto system = OperatingSystemResourceProvider(source).attributes();
  EXPECT_EQ(textOf(system, "os.type"), "test-os");
  EXPECT_EQ(textOf(system, "os.name"), "");  // none counts as the empty text here
  EXPECT_EQ(textOf(system, "os.description"), "");
  auto telemetry = TelemetryResourceProvider(source).attributes();
  EXPECT_EQ(textOf(telemetry, "telemetry.sdk.language"), "");
  EXPECT_EQ(textOf(telemetry, "telemetry.sdk.version"), "<absent>");  // left out when none
  auto device = DeviceResourceProvider(source).attributes();
  EXPECT_EQ(device, (Attributes{{"device.model.identifier", AttributeValue("Model 7")}}));
}

// The device's model is the hardware name, and the maker is what the firmware's "sys_vendor"
// names: its first line without the white space at its ends.
TEST(OtelResources, TheMachinesFacts) {
  auto firmware = std::filesystem::temp_directory_path() / ("ztk_otel_firmware_" + std::to_string(::getpid()));
  std::filesystem::create_directories(firmware);
  struct Case {
    std::optional<std::string> vendorFile;  // none: no such file
    std::optional<std::string> vendor;
  } cases[] = {{"Maker Inc.\n", "Maker Inc."},
               {" \tMaker  Two \r\nsecond line\n", "Maker  Two"},
               {"\n", std::nullopt},
               {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    std::filesystem::remove(firmware / "sys_vendor");
    if (c.vendorFile) std::ofstream(firmware / "sys_vendor") << *c.vendorFile;
    EXPECT_EQ((MachineFacts{nullptr, firmware}.vendor()), c.vendor) << c.vendorFile.value_or("<none>");
  }
  std::filesystem::remove_all(firmware);

  const MachineFacts facts{[] { return std::optional<std::string>("fixture-arch"); }, firmware};
  EXPECT_EQ(MachineDeviceDataSource(facts).model(), "fixture-arch");
  EXPECT_FALSE(MachineDeviceDataSource(facts).identifier());
  EXPECT_EQ(textOf(detectResource(facts).attributes(), "device.model.identifier"), "fixture-arch");
  const MachineFacts without{[] { return std::optional<std::string>(); }, firmware};
  EXPECT_FALSE(detectResource(without).attributes().contains("device.model.identifier"));
  // The running machine's hardware name is uname's machine field.
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(MachineDeviceDataSource().model(), std::string(names.machine));
}

// What the machine sources say describes this machine: the system version is given in full.
TEST(OtelResources, ThisMachine) {
  std::string version = MachineOperatingSystemDataSource().version().value_or("");
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  std::ifstream debian("/etc/debian_version");
  std::string line;
  if (debian && std::getline(debian, line) && line.find_first_not_of("0123456789.") == std::string::npos) {
    EXPECT_EQ(version.rfind(line, 0), 0u) << version << " vs " << line;  // "12.11" gives "12.11.0"
  }
  EXPECT_EQ(MachineOperatingSystemDataSource().type(), "linux");

  Resource detected = detectResource();
  for (const char* key : {"service.name", "os.type", "os.name", "os.version", "telemetry.sdk.name"}) {
    EXPECT_TRUE(detected.attributes().contains(key)) << key;
  }
  EXPECT_FALSE(detected.attributes().contains("device.id"));
}

TEST(OtelResources, EnvironmentVariableTable) {
  struct Case {
    std::string text;
    Attributes expected;
  } cases[] = {
      {"a=1, b = 2 ,c", {{"a", AttributeValue("1")}, {"b", AttributeValue(" 2 ")}}},
      {"x=\"y\"", {{"x", AttributeValue("y")}}},
      {"k=^|$v$|^", {{"k", AttributeValue("v")}}},
      {"k=1,k=2", {{"k", AttributeValue("2")}}},
      {",,k==v,", {{"k", AttributeValue("v")}}},  // empty pieces are dropped
      {"k=1=2,ok=yes", {{"ok", AttributeValue("yes")}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseResourceAttributes(c.text), c.expected) << c.text;

  const Attributes base = Resource::sdkDefault().attributes();
  Resource overlaid = environmentResource({{"OTEL_RESOURCE_ATTRIBUTES", "service.name=env-service,deploy=blue"}});
  EXPECT_EQ(textOf(overlaid.attributes(), "service.name"), "env-service");
  EXPECT_EQ(textOf(overlaid.attributes(), "deploy"), "blue");
  EXPECT_EQ(textOf(overlaid.attributes(), "telemetry.sdk.name"), "opentelemetry");
  // A bad key leaves only the base resource.
  EXPECT_EQ(environmentResource({{"OTEL_RESOURCE_ATTRIBUTES", "bad\x01key=1"}}).attributes(), base);

  auto& bundle = ztk::platform::HostBundle::shared();
  bundle.setInfoDictionary({{"OTEL_RESOURCE_ATTRIBUTES", "from=bundle"}});
  EXPECT_EQ(textOf(environmentResource({}).attributes(), "from"), "bundle");
  EXPECT_EQ(textOf(environmentResource({{"OTEL_RESOURCE_ATTRIBUTES", "from=env"}}).attributes(), "from"), "env");
  bundle.setInfoDictionary(nullptr);
  EXPECT_EQ(environmentResource({}).attributes(), base);
}

// Times come from the clock the builders are given, unchanged, also backwards.
TEST(OtelClocks, BuildersUseTheGivenClock) {
  auto clock = std::make_shared<ScriptedClock>(std::vector<std::uint64_t>{5000, 3000});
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
  TracerProviderBuilder()
      .withClock(clock)
      .addSpanProcessor(keep)
      .build()
      ->get("c")
      ->spanBuilder("s")
      .startSpan()
      ->end();
  ASSERT_TRUE(keep->data);
  EXPECT_EQ(toUnixNanos(keep->data->startTime), 5000u);
  EXPECT_EQ(toUnixNanos(keep->data->endTime), 3000u);

  auto logs = std::make_shared<KeepLogs>();
  LoggerProviderBuilder().withClock(clock).withProcessors({logs}).build()->get("c")->logRecordBuilder().emit();
  ASSERT_EQ(logs->records.size(), 1u);
  EXPECT_EQ(toUnixNanos(logs->records[0]->timestamp), 5000u);
}
