// A telemetry queue file as a crash, a full disk or another process may leave it: the file
// reader gives records that lie inside the bytes, in order, and the queue over such a file
// (a flush sends every stored batch) hands on only payloads the file holds and leaves nothing
// behind once every batch was taken.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Platform/Otel/DiskQueue.h"

namespace {

namespace fs = std::filesystem;
using namespace ztk::platform::otel;

const fs::path& scratch() {
  static const fs::path path = ztk::fuzz::scratchPath("otel");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = ztk::fuzz::text(data, size);
  const auto contents = queuefile::read(bytes);
  std::uint64_t next = 0;
  for (const auto& record : contents.records) {
    ztk::fuzz::require(record.offset >= next && record.offset + queuefile::HeaderSize <= size);
    ztk::fuzz::require(record.payload.data() >= bytes.data() &&
                       record.payload.data() + record.payload.size() <= bytes.data() + size);
    next = record.offset + queuefile::HeaderSize + record.payload.size();
  }

  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  fs::create_directories(scratch());
  const fs::path file = scratch() / "traces-000000000000001-1-000001.batch";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  PersistencePreset preset = PersistencePreset::defaultPreset();
  preset.initialExportDelay = 3600;  // only the flush below sends
  preset.synchronousWrite = true;
  std::size_t bytesSent = 0;
  std::string error;
  auto queue = DiskQueue::open(
      scratch(), "traces", preset, [] { return true; },
      [&](std::string_view payload) {
        bytesSent += payload.size();
        return DiskQueue::Answer{ExportResult::Success, {}};
      },
      &error);
  ztk::fuzz::require(queue != nullptr);
  ztk::fuzz::require(queue->flush() == ExportResult::Success);
  queue->shutdown();
  ztk::fuzz::require(bytesSent <= size);
  ztk::fuzz::require(queue->files().empty());
  return 0;
}
