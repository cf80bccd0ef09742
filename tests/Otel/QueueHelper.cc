// Helper for the restart and shared-folder tests, one process of the user per run:
//   write <folder> <traces url> <logs url> <batches> <spans per batch>
//     records spans (two stored batches per file) and a log record while the receiver is down,
//     then exits with everything on disk;
//   send <folder> <traces url> <logs url>
//     sends what it finds in the folder and exits.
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
  bool writing = argc == 7 && std::strcmp(argv[1], "write") == 0;
  bool sending = argc == 5 && std::strcmp(argv[1], "send") == 0;
  if (!writing && !sending) {
    std::fprintf(stderr, "usage: %s write <folder> <traces> <logs> <batches> <spans> | send <folder> <traces> <logs>\n",
                 argv[0]);
    return 2;
  }
  std::string folder = argv[2];
  PersistencePreset preset = PersistencePreset::defaultPreset();
  preset.initialExportDelay = 3600;  // only flushes send in this helper
  preset.minFileAgeForRead = 0;
  preset.maxObjectsInFile = 2;
  auto spans = PersistentSpanExporter::create(
      std::make_shared<MultiSpanExporter>(std::vector<std::shared_ptr<SpanExporter>>{
          std::make_shared<OtlpHttpSpanExporter>(OtlpHttpOptions{argv[3], {}, true, {}, nullptr})}),
      folder, nullptr, preset, nullptr);
  auto logs = PersistentLogRecordExporter::create(
      std::make_shared<MultiLogRecordExporter>(std::vector<std::shared_ptr<LogRecordExporter>>{
          std::make_shared<OtlpHttpLogRecordExporter>(OtlpHttpOptions{argv[4], {}, true, {}, nullptr})}),
      folder, nullptr, preset, nullptr);
  if (!spans || !logs) return 3;

  if (sending) {
    spans->flush();
    logs->forceFlush();
    return 0;
  }

  int batches = std::atoi(argv[5]);
  int perBatch = std::atoi(argv[6]);
  Resource resource = Resource::create({{"service.name", AttributeValue("restart-writer")}});
  const std::chrono::hours never(1);
  auto spanProcessor = std::make_shared<BatchSpanProcessor>(spans, BatchOptions{never, never, 4096, perBatch});
  auto logProcessor = std::make_shared<BatchLogRecordProcessor>(logs);
  auto tracer = TracerProviderBuilder().withResource(resource).addSpanProcessor(spanProcessor).build()->get("helper");
  auto logger = LoggerProviderBuilder().withResource(resource).withProcessors({logProcessor}).build()->get("helper");
  for (int i = 0; i < batches * perBatch; ++i) tracer->spanBuilder("written.before.restart").startSpan()->end();
  logger->logRecordBuilder().setBody(AttributeValue("kept on disk")).setSeverity(Severity::Warn).emit();
  // The receiver is down: the flushes store the batches and fail to send them.
  spanProcessor->forceFlush();
  logProcessor->forceFlush();
  return !spans->queue().files().empty() && logs->queue().files().size() == 1 ? 0 : 1;
}
