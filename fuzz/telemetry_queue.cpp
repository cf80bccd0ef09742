// A telemetry queue file as a crash, a full disk or another process may leave it: the queue
// reads it through its public interface (a flush sends every stored file), hands on whole
// payloads only, and removes the file whether it was readable or not.
#include <unistd.h>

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
  static const fs::path path = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("ztk-fuzz-otel-" + std::to_string(::getpid()));
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
      [&](const std::vector<std::string>& payloads) {
        for (const auto& payload : payloads) bytesSent += payload.size();
        return ExportResult::Success;
      },
      &error);
  ztk::fuzz::require(queue != nullptr);
  (void)queue->flush();
  queue->shutdown();
  ztk::fuzz::require(bytesSent <= size);
  ztk::fuzz::require(!fs::exists(file));
  return 0;
}
