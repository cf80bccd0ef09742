#pragma once

#include <atomic>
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
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Otel/ExportResult.h"

namespace ztk::platform::otel {

// The tuning of a disk queue. Sizes in bytes, times in seconds.
struct PersistencePreset {
  std::uint64_t maxFileSize = 4194304;
  std::uint64_t maxDirectorySize = 536870912;
  double maxFileAgeForWrite = 4.75;  // a file takes new batches this long after its creation
  double minFileAgeForRead = 5.25;   // a file is sent only once it is this old
  double maxFileAgeForRead = 64800;  // older files are removed unsent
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

// The queue file format. A file starts with a mark; then come records, each framed so that a
// reader can find the next one behind a damaged stretch: a 4-byte sync word, the payload's
// length (4 bytes, big-endian), a CRC-32 of the length bytes and the payload (4 bytes,
// big-endian), a state byte and the payload. The state is pending; or sent once the payload was
// delivered; or, for a pending payload that the receiver refused as malformed on the latest
// attempts in a row, the number of those refusals as a digit. The checksum does not cover the
// state, which is changed in place.
namespace queuefile {

inline constexpr std::string_view Mark = "ZTKQ\x02";
inline constexpr std::string_view Sync = "\xF5Zq\x1E";
inline constexpr std::size_t HeaderSize = 13;
inline constexpr std::size_t StateOffset = 12;  // from the start of a record
inline constexpr char Pending = 'P';
inline constexpr char Sent = 'S';
// A payload refused as malformed on this many attempts in a row is dropped.
inline constexpr int RefusalsBeforeDrop = 3;

// The state byte of a pending record refused `refusals` times in a row (0: Pending).
char pendingState(int refusals);

// One record of a file; the payload points into the bytes that were read.
struct Record {
  std::uint64_t offset = 0;  // of the record's sync word
  bool pending = true;
  int refusals = 0;  // of a pending record: refused as malformed on the latest attempts in a row
  std::string_view payload;
};

struct Contents {
  bool marked = false;  // false: not a queue file of this format, nothing read
  std::vector<Record> records;
  std::uint64_t skippedBytes = 0;  // damaged stretches between and after the good records
};

// Reads the bytes of a queue file. Any input is safe: damaged stretches are skipped up to the
// next record whose length fits and whose checksum holds.
Contents read(std::string_view bytes);

// The bytes of one pending record.
std::string record(std::string_view payload);

}  // namespace queuefile

// A folder of batch files for one signal. Several queues, also of other processes of the user,
// share a folder: each reads and removes only the files of its own signal, and the folder's
// size limit counts them all. Batches are written as they come and sent, oldest file first,
// by a worker thread of its own through `send`, one stored batch per call, while `condition`
// holds. A process claims a file with an exclusive lock before it reads, sends or appends to
// it, and marks each record sent as soon as its batch was delivered, so that every batch goes
// out once however many processes share the folder; the kernel releases the claim of a
// process that dies. A file that is not a queue file, and anything under a queue file's name
// that is not a regular file (a FIFO, a link, a device), is moved aside (".damaged", removed
// once older than the read age); files are opened without blocking, so nothing planted there
// holds up the worker or a writer. When the disk refuses a write, the batch goes straight to
// `send` instead (said once).
//
// The folder must be private: a link, a folder of another user, or one whose mode cannot be
// narrowed to 0700 is refused, with a log line, as the keychain's folder is.
class DiskQueue {
 public:
  // The answer for one stored payload: Success and Rejected mark it done; Failure keeps it and
  // ends the attempt; BadRequest does the same, unless it is the payload's third in a row
  // (counted in its record, so the count holds across processes and restarts, and any other
  // answer starts it again): then the payload is dropped with a warning. TooLarge with `parts`
  // replaces it by the parts, which are sent next; TooLarge without parts counts as Rejected.
  struct Answer {
    ExportResult result = ExportResult::Failure;
    std::vector<std::string> parts;
  };
  using Send = std::function<Answer(std::string_view payload)>;
  using Condition = std::function<bool()>;

  // How long shutdown() waits for the worker by default.
  static constexpr std::chrono::milliseconds DefaultShutdownTimeout{std::chrono::seconds(5)};

  // Creates the folder when missing (0700); none, with `error` set, when there is no usable
  // folder.
  static std::unique_ptr<DiskQueue> open(const std::filesystem::path& folder, std::string signal,
                                         PersistencePreset preset, Condition condition, Send send, std::string* error);
  ~DiskQueue();

  // Stores one payload (asynchronously unless the preset writes synchronously). False when it
  // could be neither stored nor sent.
  bool write(std::string payload);
  // Finishes pending writes and sends every stored batch of the signal, whatever its age and
  // the condition, until the first failure or the deadline; Success when none is left behind.
  // Failure when the deadline passes first (the writes still finish later).
  ExportResult flush(std::optional<Deadline> deadline = std::nullopt);
  // Finishes pending writes and stops the worker; later writes fail. Returns once the worker
  // has stopped, or after `timeout` when it is stuck (in `send`, in a file system that does
  // not answer): it is then left to end on its own, holding what it uses, and the writes it
  // had not reached are lost. Idempotent; the destructor calls it.
  void shutdown(std::chrono::milliseconds timeout = DefaultShutdownTimeout);

  // Removes every file of a queue folder that no process holds, each claimed first as a
  // sender claims it, so that nobody is cut off in the middle of a write, then the folder
  // once it is empty. A file that another process holds stays. True when the folder is gone.
  // For a folder that no queue of this process uses.
  static bool removeFolder(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const;
  // The files of this signal, oldest first.
  std::vector<std::filesystem::path> files() const;

 private:
  // Everything the worker uses, shared with it so that a worker left behind by shutdown()
  // still has it.
  struct Core;
  explicit DiskQueue(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace ztk::platform::otel
