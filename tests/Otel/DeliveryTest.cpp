#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "OtlpReceiver.h"
#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/OtlpEncoding.h"
#include "Platform/Otel/OtlpHttpExporter.h"
#include "Platform/Otel/PersistentExporter.h"
#include "Platform/Otel/Tracer.h"
#include "Platform/Otel/Utf8.h"
#include "support/CapturingLogger.h"

using namespace ztk::platform::otel;
namespace fs = std::filesystem;

namespace {

const std::string Fffd = "\xEF\xBF\xBD";

// The trace and log pipelines of the SDK's front, over a local receiver, with or without the
// disk queue.
class Pipelines {
 public:
  Pipelines(const OtlpReceiver& receiver, bool withQueue) {
    std::shared_ptr<SpanExporter> spans =
        std::make_shared<OtlpHttpSpanExporter>(OtlpHttpOptions{receiver.url("/v1/traces"), {}, true, {}, nullptr});
    std::shared_ptr<LogRecordExporter> logs =
        std::make_shared<OtlpHttpLogRecordExporter>(OtlpHttpOptions{receiver.url("/v1/logs"), {}, true, {}, nullptr});
    if (withQueue) {
      folder_ = fs::temp_directory_path() / ("ztk_otel_delivery_" + std::to_string(::getpid()));
      fs::remove_all(folder_);
      PersistencePreset preset = PersistencePreset::defaultPreset();
      preset.initialExportDelay = 3600;  // only flushes send
      spans = PersistentSpanExporter::create(spans, folder_, nullptr, preset, nullptr);
      logs = PersistentLogRecordExporter::create(logs, folder_, nullptr, preset, nullptr);
    }
    spanProcessor = std::make_shared<BatchSpanProcessor>(spans);
    logProcessor = std::make_shared<BatchLogRecordProcessor>(logs);
    tracer = TracerProviderBuilder().addSpanProcessor(spanProcessor).build()->get("delivery");
    logger = LoggerProviderBuilder().withProcessors({logProcessor}).build()->get("delivery");
  }
  ~Pipelines() {
    spanProcessor->shutdown();
    logProcessor->shutdown();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  void flush() {
    spanProcessor->forceFlush();
    logProcessor->forceFlush();
  }
  bool stored() const { return !folder_.empty() && !fs::is_empty(folder_); }

  std::shared_ptr<BatchSpanProcessor> spanProcessor;
  std::shared_ptr<BatchLogRecordProcessor> logProcessor;
  std::shared_ptr<Tracer> tracer;
  std::shared_ptr<Logger> logger;

 private:
  fs::path folder_;
};

// The spans of the requests the receiver accepted; the bodies are read with the protobuf
// parser, which refuses text that is not UTF-8, as receivers do.
std::vector<std::shared_ptr<const SpanData>> acceptedSpans(const OtlpReceiver& receiver) {
  std::vector<std::shared_ptr<const SpanData>> spans;
  for (const auto& request : receiver.requests()) {
    if (request.path != "/v1/traces" || request.status != 200) continue;
    auto batch = otlp::decodeSpans(request.body);
    EXPECT_TRUE(batch) << "a body the receiver cannot read";
    if (batch) spans.insert(spans.end(), batch->begin(), batch->end());
  }
  return spans;
}

class OtelDelivery : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST(OtelUtf8, IllFormedSequencesBecomeOneReplacementEach) {
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + Fffd + "b"},
      {"\xC0\xAF", Fffd + Fffd},                        // overlong: no valid lead
      {"\xE0\x80\xAF", Fffd + Fffd + Fffd},             // overlong three-byte form
      {"\xED\xA0\x80", Fffd + Fffd + Fffd},             // a surrogate
      {"\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},  // beyond U+10FFFF
      {"x\xE2\x82", "x" + Fffd},                        // cut off: one maximal subpart
      {"\xE2\x82x", Fffd + "x"},
      {"\xF0\x9F\x98", Fffd},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::repaired(c.given), c.expected) << c.given;
    EXPECT_EQ(utf8::isValid(c.given), c.given == c.expected) << c.given;
  }
  Attributes attributes{{"k\xFF", AttributeValue("v\xFF")}, {"ok", AttributeValue(std::vector<std::string>{"\xC3"})}};
  utf8::repairKeys(attributes);
  EXPECT_EQ(attributes, (Attributes{{"k" + Fffd, AttributeValue("v" + Fffd)},
                                    {"ok", AttributeValue(std::vector<std::string>{Fffd})}}));
}

// Text that is not UTF-8 is repaired when it is recorded, so the batch it is in still reaches
// the receiver whole.
TEST_P(OtelDelivery, TextThatIsNotUtf8CostsNoBatch) {
  OtlpReceiver receiver;
  {
    Pipelines pipelines(receiver, GetParam());
    for (int i = 0; i < 100; ++i) pipelines.tracer->spanBuilder("good").startSpan()->end();
    auto bad =
        pipelines.tracer->spanBuilder("bad\xFF").setAttribute("key\xC0", AttributeValue("v\xED\xA0\x80")).startSpan();
    bad->addEvent("event\xF4\x90", {{"e\xFE", AttributeValue(std::int64_t{1})}});
    bad->setStatus(Status::error("why\xE2\x82"));
    bad->end();
    pipelines.logger->logRecordBuilder()
        .setBody(AttributeValue("body\xC3"))
        .setAttribute("k\xFF", AttributeValue(1))
        .emit();
    pipelines.flush();
    EXPECT_FALSE(pipelines.stored());
  }
  auto spans = acceptedSpans(receiver);
  ASSERT_EQ(spans.size(), 101u);
  const SpanData& bad = *spans.back();
  EXPECT_EQ(bad.name, "bad" + Fffd);
  EXPECT_EQ(bad.attributes, (Attributes{{"key" + Fffd, AttributeValue("v" + Fffd + Fffd + Fffd)}}));
  ASSERT_EQ(bad.events.size(), 1u);
  EXPECT_EQ(bad.events[0].name, "event" + Fffd + Fffd);
  EXPECT_TRUE(bad.events[0].attributes.contains("e" + Fffd));
  EXPECT_EQ(bad.status.description, "why" + Fffd);

  std::optional<LogBatch> logs;
  for (const auto& request : receiver.requests()) {
    if (request.path == "/v1/logs") logs = otlp::decodeLogs(request.body);
  }
  ASSERT_TRUE(logs && logs->size() == 1);
  EXPECT_EQ(logs->at(0)->body, AttributeValue("body" + Fffd));
  EXPECT_TRUE(logs->at(0)->attributes.contains("k" + Fffd));
}

// A receiver that answers 413 gets the batch again in halves until they fit; a single span it
// never takes is dropped; nothing arrives twice.
TEST_P(OtelDelivery, A413SplitsTheBatchUntilItFits) {
  OtlpReceiver receiver;
  constexpr std::size_t Limit = 64;
  receiver.setHandler([&](const OtlpReceiver::Request& request) {
    if (request.path != "/v1/traces") return 200;
    auto batch = otlp::decodeSpans(request.body);
    if (!batch) return 400;
    bool huge = std::any_of(batch->begin(), batch->end(), [](const auto& span) { return span->name == "huge"; });
    return batch->size() > Limit || huge ? 413 : 200;
  });
  {
    Pipelines pipelines(receiver, GetParam());
    for (int i = 0; i < 300; ++i) pipelines.tracer->spanBuilder(i == 150 ? "huge" : "fits").startSpan()->end();
    pipelines.flush();
    EXPECT_FALSE(pipelines.stored());
  }
  std::map<std::string, int> counts;
  for (const auto& span : acceptedSpans(receiver)) ++counts[span->context.spanId.hex()];
  EXPECT_EQ(counts.size(), 299u);
  for (const auto& [id, count] : counts) EXPECT_EQ(count, 1) << id;
  for (const auto& request : receiver.requests()) {
    if (request.status == 200 && request.path == "/v1/traces") {
      EXPECT_LE(otlp::decodeSpans(request.body)->size(), Limit);
    }
  }
}

// A stored batch that the receiver does not take stays on disk, whatever the answer, and goes
// out once the receiver takes it. Only a batch refused as malformed (400) on three attempts in
// a row is dropped, with a warning that names the status; any other answer breaks the row.
TEST(OtelDeliveryAnswers, StoredBatchesStayUntilTakenUnlessRefusedAsMalformedThriceInARow) {
  struct Case {
    std::vector<int> answers;  // one per flush, before a last flush that the receiver takes
    std::size_t droppedAfter;  // the flush after which the batches are gone; 0: never
  } cases[] = {
      {{400, 400, 400}, 3}, {{404, 404, 404, 404}, 0},      {{500, 500, 500, 500}, 0},
      {{400, 400}, 0},      {{400, 400, 500, 400, 400}, 0}, {{400, 404, 400, 400, 400}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    ztk::test::CapturingLogger::Scope logger;
    OtlpReceiver receiver;
    Pipelines pipelines(receiver, true);
    pipelines.tracer->spanBuilder("kept").startSpan()->end();
    pipelines.logger->logRecordBuilder().setBody(AttributeValue("kept")).emit();
    std::size_t posted = 0;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      receiver.setStatus(c.answers[i]);
      pipelines.flush();
      posted += 2;  // the trace batch and the log batch, each tried once
      EXPECT_EQ(receiver.count(), posted) << "flush " << i + 1;
      EXPECT_EQ(pipelines.stored(), c.droppedAfter == 0 || i + 1 < c.droppedAfter) << "flush " << i + 1;
    }
    for (const char* signal : {"traces", "logs"}) {
      EXPECT_EQ(logger->contains(std::string("stored ") + signal +
                                 " batch with HTTP 400 (Bad Request) on 3 attempts in a row; it is dropped"),
                c.droppedAfter != 0)
          << signal;
    }
    receiver.setStatus(200);
    pipelines.flush();
    EXPECT_FALSE(pipelines.stored());
    auto spans = acceptedSpans(receiver);
    ASSERT_EQ(spans.size(), c.droppedAfter == 0 ? 1u : 0u);
    if (!spans.empty()) {
      EXPECT_EQ(spans[0]->name, "kept");
    }
    // Once sent, a batch is not sent again.
    pipelines.flush();
    EXPECT_EQ(receiver.count(), posted + (c.droppedAfter == 0 ? 2u : 0u));
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheDiskQueue, OtelDelivery, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DiskQueue" : "Direct"; });
