#include <fstream>

#include "Telemetry/TelemetryFixture.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/CapturingLogger.h"

using namespace ztk::detail;

namespace {

const OtelSpanData* findSpan(const std::vector<OtelSpanData>& spans, const std::string& name) {
  for (const auto& span : spans) {
    if (span.name() == name) return &span;
  }
  return nullptr;
}

}  // namespace

TEST_F(TelemetryFixture, SpanCarriesAttributesStatusAndExceptionEvents) {
  auto& service = start();
  auto parent = service.createSpan("parent");
  auto span = service.createSpan(
      "op", {{"s", "x"}, {"b", true}, {"i", 3}, {"d", 1.5}, {"o", {{"n", 1}}}, {"a", ztk::Json::array({1})}}, parent);
  span->addAttribute("later", 7);
  EXPECT_EQ(span->status(), 0);
  span->setStatus(7);
  EXPECT_EQ(span->status(), 0);
  span->setStatus(1);
  EXPECT_EQ(span->status(), 1);
  span->setStatus(2);
  EXPECT_EQ(span->status(), 2);
  span->setError(ztk::Error("some.domain", -10003, {{ztk::LocalizedDescriptionKey, std::string("Session expired")}}));
  span->setException(ztk::Exception("BadThing", "it broke"));
  span->setException(ztk::Exception("NoReason", ""));
  span->end();
  parent->end(1);

  auto spans = exportedSpans();
  const auto* op = findSpan(spans, "op");
  const auto* top = findSpan(spans, "parent");
  ASSERT_TRUE(op && top);
  auto attributes = op->attributes();
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {{"s", "x"},     {"b", "true"},     {"i", "3"},       {"d", "1.5"},
               {"later", "7"}, {"o", "<absent>"}, {"a", "<absent>"}};
  for (const auto& c : cases) EXPECT_EQ(attributeText(attributes, c.key), c.text) << c.key;
  EXPECT_TRUE(op->status().isError());
  EXPECT_TRUE(top->status().isOk());
  ASSERT_TRUE(op->parentSpanId());
  EXPECT_EQ(op->parentSpanId()->hexString(), top->spanId().hexString());
  EXPECT_EQ(op->traceId().hexString(), top->traceId().hexString());
  EXPECT_FALSE(top->parentSpanId());

  auto events = op->events();
  ASSERT_EQ(events.size(), 3u);
  struct EventCase {
    const char* type;
    const char* message;
  } expected[] = {{"-10003", "Session expired"}, {"BadThing", "it broke"}, {"NoReason", "<absent>"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].name(), "exception");
    auto eventAttributes = events[i].attributes();
    EXPECT_EQ(attributeText(eventAttributes, "exception.type"), expected[i].type);
    EXPECT_EQ(attributeText(eventAttributes, "exception.message"), expected[i].message);
    EXPECT_EQ(attributeText(eventAttributes, "exception.stacktrace"), "<absent>");
  }
}

// "user.token_id" is absent until a first token, then the token's part before the first
// "|", and the empty text without a "|" or once the token is cleared.
TEST_F(TelemetryFixture, TokenIdFollowsTheAccessToken) {
  auto& service = start();
  struct Step {
    std::optional<std::string> token;
    const char* tokenId;
  } steps[] = {{std::nullopt, "<absent>"},
               {"abc|secret-part", "abc"},
               {"abc|secret-part", "abc"},
               {"xyz|other|more", "xyz"},
               {"nobar", ""},
               {std::nullopt, ""},
               {"", ""}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    setToken(steps[i].token);
    service.createSpan("step" + std::to_string(i), {{"user.token_id", "from the caller"}})->end();
    service.logMessage(TelemetryMessage(2, "step" + std::to_string(i), std::nullopt));
  }
  auto spans = exportedSpans();
  auto logs = exportedLogs();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto* span = findSpan(spans, "step" + std::to_string(i));
    ASSERT_TRUE(span) << i;
    // Before any token the caller's own value stays; afterwards the supplier's wins.
    EXPECT_EQ(attributeText(span->attributes(), "user.token_id"), i == 0 ? "from the caller" : steps[i].tokenId) << i;
    bool found = false;
    for (const auto& record : logs) {
      if (record.body() && record.body()->description() == "step" + std::to_string(i)) {
        found = true;
        EXPECT_EQ(attributeText(record.attributes(), "user.token_id"), steps[i].tokenId) << i;
      }
    }
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(TelemetryFixture, EventsGoOnLiveSpansAndOtherwiseBecomeEventRecords) {
  auto& service = start();
  setToken("tid|rest");
  auto span = service.createSpan("with.events");
  TelemetryEvent onSpan("login.action.back", ztk::Json{{"k", "v"}, {"n", 2}, {"x", nullptr}});
  service.logEvent(onSpan, span);
  span->end();
  TelemetryEvent afterEnd("after.end", ztk::Json{{"event.name", "spoofed"}, {"flag", true}});
  service.logEvent(afterEnd, span);
  service.logEvent(TelemetryEvent("plain", std::nullopt));

  auto spans = exportedSpans();
  const auto* exported = findSpan(spans, "with.events");
  ASSERT_TRUE(exported);
  auto events = exported->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "login.action.back");
  auto eventAttributes = events[0].attributes();
  EXPECT_EQ(attributeText(eventAttributes, "k"), "v");
  EXPECT_EQ(attributeText(eventAttributes, "n"), "2");
  EXPECT_EQ(attributeText(eventAttributes, "x"), "<absent>");
  EXPECT_EQ(std::chrono::time_point_cast<std::chrono::microseconds>(events[0].timestamp()),
            std::chrono::time_point_cast<std::chrono::microseconds>(*onSpan.Timestamp));

  auto logs = exportedLogs();
  ASSERT_EQ(logs.size(), 2u);
  struct Case {
    const char* name;
    const char* flag;
  } cases[] = {{"after.end", "true"}, {"plain", "<absent>"}};
  for (std::size_t i = 0; i < 2; ++i) {
    auto attributes = logs[i].attributes();
    EXPECT_EQ(attributeText(attributes, "event.name"), cases[i].name);
    EXPECT_EQ(attributeText(attributes, "event.domain"), "device");
    EXPECT_EQ(attributeText(attributes, "flag"), cases[i].flag);
    EXPECT_EQ(attributeText(attributes, "user.token_id"), "tid");
    EXPECT_FALSE(logs[i].severity());
    EXPECT_FALSE(logs[i].spanContext());
  }
}

TEST_F(TelemetryFixture, MessagesCarryLevelSeverityBodyAndSpanLink) {
  auto& service = start();
  auto span = service.createSpan("with.messages");
  struct Case {
    std::int64_t level;
    const char* severity;
    bool onSpan;
  } cases[] = {{0, "TRACE", false}, {1, "DEBUG", true}, {2, "INFO", false}, {3, "WARN", true},
               {4, "ERROR", false}, {5, "FATAL", true}, {6, "INFO", false}, {9, "INFO", true}};
  for (const auto& c : cases) {
    TelemetryMessage message(c.level, "level " + std::to_string(c.level), ztk::Json{{"c", 1.25}});
    if (c.onSpan) {
      service.logMessage(message, span);
    } else {
      service.logMessage(message);
    }
  }
  span->end();
  auto context = span->span()->context();
  auto logs = exportedLogs();
  ASSERT_EQ(logs.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& record = logs[i];
    ASSERT_TRUE(record.body() && record.severity()) << i;
    EXPECT_EQ(record.body()->description(), "level " + std::to_string(cases[i].level));
    EXPECT_EQ(record.severity()->description(), cases[i].severity);
    EXPECT_EQ(attributeText(record.attributes(), "c"), "1.25");
    ASSERT_EQ(record.spanContext().has_value(), cases[i].onSpan) << i;
    if (cases[i].onSpan) {
      EXPECT_EQ(record.spanContext()->spanId().hexString(), context.spanId().hexString());
    }
  }
}

// The resource describes the SDK, the host application and this machine, on spans and on
// log records alike.
TEST_F(TelemetryFixture, ResourceOfEveryExport) {
  auto& service = start();
  service.createSpan("r")->end();
  service.logEvent(TelemetryEvent("r", std::nullopt));
  auto spans = exportedSpans();
  auto logs = exportedLogs();
  ASSERT_EQ(spans.size(), 1u);
  ASSERT_EQ(logs.size(), 1u);
  for (const auto& attributes : {spans[0].resource().attributes(), logs[0].resource().attributes()}) {
    struct Case {
      const char* key;
      std::string text;
    } cases[] = {{"service.name", "ZandrelTetherKit"},
                 {"app.name", "HostApp"},
                 {"app.version", "1.2 (45)"},
                 {"app.id", "com.example.host"},
                 {"device.model.name", "fixture-arch"},
                 {"device.model.identifier", "fixture-arch"},
                 {"device.manufacturer", "Fixture Maker"},
                 {"os.type", "linux"},
                 {"os.version", OtelOperatingSystemDataSource().version().value_or("<absent>")},
                 {"telemetry.sdk.name", "opentelemetry"},
                 {"telemetry.sdk.language", "cpp"}};
    for (const auto& c : cases) EXPECT_EQ(attributeText(attributes, c.key), c.text) << c.key;
    for (const char* key : {"service.version", "os.name", "os.description", "telemetry.sdk.version"}) {
      EXPECT_NE(attributeText(attributes, key), "<absent>") << key;
    }
    EXPECT_NE(attributeText(attributes, "service.version"), "");
  }
  EXPECT_EQ(spans[0].instrumentationScope().name(), ztk::ErrorDomain);
  EXPECT_EQ(spans[0].instrumentationScope().version(), "semver:1.0.0");
  EXPECT_EQ(logs[0].instrumentationScopeInfo().name(), "ZandrelTetherKit");
  EXPECT_EQ(logs[0].instrumentationScopeInfo().version(), "semver:1.0.0");
}

// The device as every span and log record gives it: the hardware name as model name and
// identifier, and the maker the firmware names, else "unknown".
TEST_F(TelemetryFixture, DeviceFactsOfEveryRecord) {
  struct Case {
    const char* vendorFile;  // the firmware's "sys_vendor"; null: none
    std::optional<std::string> machine;
    std::string manufacturer, modelName, modelIdentifier;
  } cases[] = {
      {"  Fixture Maker Inc. \r\nmore\n", "aarch64", "Fixture Maker Inc.", "aarch64", "aarch64"},
      {nullptr, "x86_64", "unknown", "x86_64", "x86_64"},
      {" \n", "x86_64", "unknown", "x86_64", "x86_64"},
      {"Fixture Maker", std::nullopt, "Fixture Maker", "", "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manufacturer + "/" + c.modelName);
    auto firmware = folder_ / ("firmware-" + std::to_string(&c - cases));
    std::filesystem::create_directories(firmware);
    if (c.vendorFile) std::ofstream(firmware / "sys_vendor") << c.vendorFile;
    machine_ = {[machine = c.machine] { return machine; }, firmware};
    spans_ = std::make_shared<RecordingSpanExporter>();
    logs_ = std::make_shared<RecordingLogExporter>();
    auto& service = start();
    service.createSpan("d")->end();
    service.logEvent(TelemetryEvent("d", std::nullopt));
    auto spans = exportedSpans();
    auto logs = exportedLogs();
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_EQ(logs.size(), 1u);
    for (const auto& attributes : {spans[0].resource().attributes(), logs[0].resource().attributes()}) {
      EXPECT_EQ(attributeText(attributes, "device.manufacturer"), c.manufacturer);
      EXPECT_EQ(attributeText(attributes, "device.model.name"), c.modelName);
      EXPECT_EQ(attributeText(attributes, "device.model.identifier"), c.modelIdentifier);
    }
  }
}

// Without a usable caches directory the pipelines export directly.
TEST_F(TelemetryFixture, UnusableCachesDirectoryStillExports) {
  auto blocker = folder_ / "file";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(TelemetryService::createPersistenceFolder(blocker));
  auto& service = start(blocker);
  service.createSpan("direct")->end();
  service.logMessage(TelemetryMessage(4, "direct", std::nullopt));
  EXPECT_EQ(exportedSpans().size(), 1u);
  EXPECT_EQ(exportedLogs().size(), 1u);
  EXPECT_EQ(receiver_.count(), 2u);
}

// A queue folder that is a link (planted by someone who wants to read or fill what the SDK
// records) is refused with a log line: telemetry goes on in memory, and the link's target is
// left as it was.
TEST_F(TelemetryFixture, APlantedQueueFolderIsRefusedAndTelemetryGoesOnInMemory) {
  namespace fs = std::filesystem;
  const auto caches = folder_ / "planted";
  const auto elsewhere = folder_ / "elsewhere";
  fs::create_directories(caches / "ztk_otel");
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directory_symlink(elsewhere, caches / "ztk_otel" / "signals");
  ztk::test::CapturingLogger::Scope logger;
  EXPECT_FALSE(TelemetryService::createPersistenceFolder(caches));
  EXPECT_TRUE(logger->contains("error creating persistence directory"));
  auto& service = start(caches);
  service.createSpan("in memory")->end();
  EXPECT_EQ(exportedSpans().size(), 1u);
  EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TelemetryFixture, PersistenceFolderUnderTheCaches) {
  auto folder = TelemetryService::createPersistenceFolder(folder_ / "new" / "caches");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, folder_ / "new" / "caches" / "ztk_otel" / "signals");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  auto perms = std::filesystem::status(*folder).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// A date that the export format cannot carry (an unreadable page date reads as year 1) gives
// the time of the emit instead of a wrapped time.
TEST_F(TelemetryFixture, UnexportableDatesTakeTheEmitTime) {
  auto& service = start();
  auto before = std::chrono::system_clock::now();
  auto span = service.createSpan("dated");
  auto event = TelemetryEvent::loadFromDictionary({{"name", "old"}, {"timestamp", "not a date"}});
  auto message = TelemetryMessage::loadFromDictionary({{"message", "old"}, {"timestamp", "0001-01-01T00:00:00Z"}});
  ASSERT_TRUE(event && message);
  service.logEvent(*event, span);
  span->end();
  service.logEvent(*event);
  service.logMessage(*message);
  auto spans = exportedSpans();
  ASSERT_EQ(spans.size(), 1u);
  ASSERT_EQ(spans[0].events().size(), 1u);
  EXPECT_GE(spans[0].events()[0].timestamp(), before);
  auto logs = exportedLogs();
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& record : logs) EXPECT_GE(record.timestamp(), before);
}
