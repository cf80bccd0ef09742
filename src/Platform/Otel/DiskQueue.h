#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Otel/ExportResult.h"

namespace ztk::platform::otel {

// The tuning of a disk queue. Sizes in bytes, times in seconds.
struct PersistencePreset {
  std::uint64_t maxFileSize = 4194304;
  std::uint64_t maxDirectorySize = 536870912;
  double maxFileAgeForWrite = 4.75;   // a file takes new batches this long after its creation
  double minFileAgeForRead = 5.25;    // a file is sent only once it is this old
  double maxFileAgeForRead = 64800;   // older files are removed unsent
  std::int64_t maxObjectsInFile = 500;
  std::uint64_t maxObjectSize = 262144;  // a larger batch is split before it is stored
  bool synchronousWrite = false;         // writes finish before export() returns
  double initialExportDelay = 5.0;
  double defaultExportDelay = 5.0;
  double minExportDelay = 1.0;
  double maxExportDelay = 20.0;
  double exportDelayChangeRate = 0.1;

  static const PersistencePreset& defaultPreset();
  static const PersistencePreset& lowRuntimeImpact();
  static const PersistencePreset& instantDataDelivery();
};

// The delay before the next send attempt: after a batch was sent it shrinks by the change rate
// down to the shortest delay; after a failure, an empty queue or a closed condition it grows by
// the rate up to the longest delay.
double nextExportDelay(double current, bool sent, const PersistencePreset& preset);

// A folder of batch files for one signal. Several queues share a folder: each reads and
// removes only the files of its own signal, and the folder's size limit counts them all.
// Batches are written as they come and sent, oldest file first, by a worker thread of its own
// through `send`, while `condition` holds. A file whose records cannot be read is removed.
// When the disk refuses a write, the batch goes straight to `send` instead (said once).
class DiskQueue {
 public:
  // Answers for the payloads of one file; Success and Rejected remove the file.
  using Send = std::function<ExportResult(const std::vector<std::string>& payloads)>;
  using Condition = std::function<bool()>;

  // Creates the folder when missing (0700); none, with `error` set, when there is no usable
  // folder.
  static std::unique_ptr<DiskQueue> open(const std::filesystem::path& folder, std::string signal,
                                         PersistencePreset preset, Condition condition, Send send,
                                         std::string* error);
  ~DiskQueue();

  // Stores one payload (asynchronously unless the preset writes synchronously). False when it
  // could be neither stored nor sent.
  bool write(std::string payload);
  // Finishes pending writes and sends every stored file of the signal, whatever its age and
  // the condition; Success when none is left behind.
  ExportResult flush();
  // Finishes pending writes and stops the worker; later writes fail.
  void shutdown();

  const std::filesystem::path& folder() const { return folder_; }
  // The files of this signal, oldest first.
  std::vector<std::filesystem::path> files() const;

 private:
  DiskQueue(std::filesystem::path folder, std::string signal, PersistencePreset preset, Condition condition, Send send);

  struct Task {
    std::optional<std::string> payload;           // a write
    std::shared_ptr<std::promise<ExportResult>> flushed;  // or a flush
  };

  void run();
  bool store(const std::string& payload);
  bool storeOrSend(const std::string& payload);
  // One timed attempt; true when a file was sent.
  bool attempt();
  ExportResult sendAll();
  // Reads, sends and removes one file; none when the file was unreadable (and removed).
  std::optional<ExportResult> sendFile(const std::filesystem::path& file);
  std::uint64_t folderSize() const;

  const std::filesystem::path folder_;
  const std::string signal_;
  const PersistencePreset preset_;
  const Condition condition_;
  const Send send_;

  mutable std::mutex fileMutex_;  // the files and the current file's state
  std::optional<std::filesystem::path> current_;
  std::chrono::system_clock::time_point currentCreated_;
  std::int64_t currentObjects_ = 0;
  std::uint64_t currentSize_ = 0;
  std::uint32_t sequence_ = 0;
  bool warnedDisk_ = false;

  std::mutex mutex_;  // the task list and the worker's state
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ztk::platform::otel
