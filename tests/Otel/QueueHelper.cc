// Helper for the restart test: "write" records a span and a log record into a disk queue whose
// receiver is down and exits; "send" is the next process, which sends what it finds.
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/Logger.h"
#include "Platform/Otel/OtlpHttpExporter.h"
#include "Platform/Otel/PersistentExporter.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s write|send <folder> <traces url> <logs url>\n", argv[0]);
    return 2;
  }
  bool writing = std::strcmp(argv[1], "write") == 0;
  std::string folder = argv[2];
  PersistencePreset preset = PersistencePreset::defaultPreset();
  preset.initialExportDelay = 3600;  // only flushes send in this helper
  preset.minFileAgeForRead = 0;
  auto spans = PersistentSpanExporter::create(
      std::make_shared<MultiSpanExporter>(std::vector<std::shared_ptr<SpanExporter>>{
          std::make_shared<OtlpHttpSpanExporter>(OtlpHttpOptions{argv[3], {}, true, {}, nullptr})}),
      folder, nullptr, preset, nullptr);
  auto logs = PersistentLogRecordExporter::create(
      std::make_shared<MultiLogRecordExporter>(std::vector<std::shared_ptr<LogRecordExporter>>{
          std::make_shared<OtlpHttpLogRecordExporter>(OtlpHttpOptions{argv[4], {}, true, {}, nullptr})}),
      folder, nullptr, preset, nullptr);
  if (!spans || !logs) return 3;

  if (!writing) {
    spans->flush();
    logs->forceFlush();
    return spans->queue().files().empty() && logs->queue().files().empty() ? 0 : 1;
  }

  Resource resource = Resource::create({{"service.name", AttributeValue("restart-writer")}});
  auto spanProcessor = std::make_shared<BatchSpanProcessor>(spans);
  auto logProcessor = std::make_shared<BatchLogRecordProcessor>(logs);
  auto tracer = TracerProviderBuilder().withResource(resource).addSpanProcessor(spanProcessor).build()->get("helper");
  auto logger = LoggerProviderBuilder().withResource(resource).withProcessors({logProcessor}).build()->get("helper");
  tracer->spanBuilder("written.before.restart").startSpan()->end();
  logger->logRecordBuilder().setBody(AttributeValue("kept on disk")).setSeverity(Severity::Warn).emit();
  // The receiver is down: the flushes store the batches and fail to send them.
  spanProcessor->forceFlush();
  logProcessor->forceFlush();
  return spans->queue().files().size() == 1 && logs->queue().files().size() == 1 ? 0 : 1;
}
