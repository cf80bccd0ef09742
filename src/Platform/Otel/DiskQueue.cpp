#include "Platform/Otel/DiskQueue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>

#include "Platform/Codec/RegularFile.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/PrivateDirectory.h"

namespace ztk::platform::otel {

namespace fs = std::filesystem;

namespace queuefile {

namespace {

void putWord(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t getWord(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

// The CRC-32 of the length bytes and then the payload.
std::uint32_t checksum(std::string_view lengthBytes, std::string_view payload) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(lengthBytes.data()), static_cast<uInt>(lengthBytes.size()));
  // zlib takes at most 4 GiB per call; a record's payload is far below that.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

Contents read(std::string_view bytes) {
  Contents contents;
  if (bytes.substr(0, Mark.size()) != Mark) return contents;
  contents.marked = true;
  std::size_t at = Mark.size();
  while (at < bytes.size()) {
    std::size_t left = bytes.size() - at;
    if (left >= HeaderSize && bytes.substr(at, Sync.size()) == Sync) {
      std::uint32_t length = getWord(bytes, at + 4);
      if (length <= left - HeaderSize) {
        std::string_view payload = bytes.substr(at + HeaderSize, length);
        if (checksum(bytes.substr(at + 4, 4), payload) == getWord(bytes, at + 8)) {
          const char state = bytes[at + StateOffset];
          int refusals = state >= '1' && state < '0' + RefusalsBeforeDrop ? state - '0' : 0;
          contents.records.push_back(Record{at, state != Sent, refusals, payload});
          at += HeaderSize + length;
          continue;
        }
      }
    }
    // A damaged stretch: go on at the next sync word.
    std::size_t next = bytes.find(Sync, at + 1);
    if (next == std::string_view::npos) next = bytes.size();
    contents.skippedBytes += next - at;
    at = next;
  }
  return contents;
}

char pendingState(int refusals) {
  return refusals <= 0 ? Pending : static_cast<char>('0' + std::min(refusals, RefusalsBeforeDrop - 1));
}

std::string record(std::string_view payload) {
  std::string out;
  out.reserve(HeaderSize + payload.size());
  out += Sync;
  putWord(out, static_cast<std::uint32_t>(payload.size()));
  putWord(out, checksum(std::string_view(out).substr(4, 4), payload));
  out.push_back(Pending);
  out += payload;
  return out;
}

}  // namespace queuefile

namespace {

constexpr std::string_view FileSuffix = ".batch";
constexpr std::string_view DamagedSuffix = ".damaged";
constexpr std::string_view PartialSuffix = ".tmp";
// Files beyond this size are not read: no file this queue writes comes near it.
constexpr std::uint64_t ReadLimit = 64ull * 1024 * 1024;

bool isQueueFile(const fs::path& path) { return path.extension() == FileSuffix; }

// The creation time that the file's name carries: "<signal>-<unix ms>-<pid>-<sequence>.batch".
std::optional<std::chrono::system_clock::time_point> createdAt(const fs::path& file, const std::string& signal) {
  std::string name = file.filename().string();
  std::string prefix = signal + "-";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t start = prefix.size();
  std::size_t end = name.find('-', start);
  if (end == std::string::npos || end == start || end - start > 18) return std::nullopt;
  std::int64_t millis = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    millis = millis * 10 + (name[i] - '0');
  }
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis));
}

double secondsSince(std::chrono::system_clock::time_point then) {
  return std::chrono::duration<double>(std::chrono::system_clock::now() - then).count();
}

bool writeAll(int fd, std::string_view data, std::optional<off_t> at = std::nullopt) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = at ? ::pwrite(fd, data.data() + done, data.size() - done, *at + static_cast<off_t>(done))
                   : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An exclusive claim on one queue file: the file opened and locked, still linked into the
// folder. Another holder (a process, or a writer of this one) makes it busy.
class Claim {
 public:
  Claim(const fs::path& file, int flags) {
    const OpenedFile opened = openRegularFile(AT_FDCWD, file.c_str(), flags | O_CLOEXEC);
    planted_ = opened.status == OpenedFile::Status::NotRegular;
    fd_ = opened.fd;
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      busy_ = errno == EWOULDBLOCK;
      release();
      return;
    }
    // Removed by its last holder between our open and our lock: nothing left to do.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_nlink == 0) release();
  }
  ~Claim() { release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  bool busy() const { return busy_; }
  // Something that is not a regular file sits under the name.
  bool planted() const { return planted_; }
  int fd() const { return fd_; }
  std::uint64_t size() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  // The whole file, read through the stores' bounded reader; none when it is too large to
  // be a queue file or cannot be read.
  std::optional<std::string> readAll() const {
    std::string bytes;
    if (::lseek(fd_, 0, SEEK_SET) != 0 || readBounded(fd_, bytes, ReadLimit) != BoundedReadResult::Read) {
      return std::nullopt;
    }
    return bytes;
  }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool busy_ = false;
  bool planted_ = false;
};

// A stored batch to send: a record of the file, or a part of one that was split.
struct Pending {
  std::uint64_t offset;
  int refusals;  // as malformed, on the latest attempts in a row
  std::string_view stored;
  std::optional<std::string> part;
  std::string_view payload() const { return part ? std::string_view(*part) : stored; }
};

}  // namespace

struct DiskQueue::Core {
  Core(fs::path folder, std::string signal, PersistencePreset preset, Condition condition, Send send)
      : folder_(std::move(folder)),
        signal_(std::move(signal)),
        preset_(preset),
        condition_(std::move(condition)),
        send_(std::move(send)) {}

  struct Task {
    std::optional<std::string> payload;                   // a write
    std::shared_ptr<std::promise<ExportResult>> flushed;  // or a flush
    std::optional<Deadline> deadline;
  };
  // What became of one file's stored batches.
  enum class FileOutcome { Done, Failed, Busy, Unreadable };

  bool write(std::string payload);
  ExportResult flush(std::optional<Deadline> deadline);
  std::vector<fs::path> files() const;

  void run();
  bool store(const std::string& payload);
  bool storeOrSend(const std::string& payload);
  // One timed attempt; true when a file was sent without failure.
  bool attempt();
  ExportResult sendAll(std::optional<Deadline> deadline);
  // Claims, reads and sends one file's pending batches, marking each as it goes, and removes
  // the file once none is left.
  FileOutcome sendFile(const fs::path& file, std::optional<Deadline> deadline);
  // Removes the file when it is too old to be read; true when it was.
  bool removeIfExpired(const fs::path& file);
  // Renames what cannot be a queue file of ours so that it is not read again.
  void moveAside(const fs::path& file, const char* why);
  void removeExpiredDamagedFiles();
  std::uint64_t folderSize() const;

  const fs::path folder_;
  const std::string signal_;
  const PersistencePreset preset_;
  const Condition condition_;
  const Send send_;

  mutable std::mutex fileMutex_;  // the current file's state
  std::optional<fs::path> current_;
  std::chrono::system_clock::time_point currentCreated_;
  std::int64_t currentObjects_ = 0;
  std::uint64_t currentSize_ = 0;
  std::uint32_t sequence_ = 0;
  bool warnedDisk_ = false;

  std::mutex mutex_;  // the task list and the worker's state
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  bool finished_ = false;  // run() has returned
  std::condition_variable finishedChanged_;
  // Read between the batches of a file: a shutdown does not wait for the rest of it.
  std::atomic<bool> stopRequested_{false};
};

const PersistencePreset& PersistencePreset::defaultPreset() {
  static const PersistencePreset preset;
  return preset;
}

const PersistencePreset& PersistencePreset::lowRuntimeImpact() {
  static const PersistencePreset preset;
  return preset;
}

const PersistencePreset& PersistencePreset::instantDataDelivery() {
  static const PersistencePreset preset = [] {
    PersistencePreset p;
    p.maxFileAgeForWrite = 2.75;
    p.minFileAgeForRead = 3.25;
    p.synchronousWrite = true;
    p.initialExportDelay = 0.5;
    p.defaultExportDelay = 3.0;
    p.maxExportDelay = 5.0;
    p.exportDelayChangeRate = 0.5;
    return p;
  }();
  return preset;
}

double nextExportDelay(double current, bool sent, const PersistencePreset& preset) {
  if (sent) return std::max(preset.minExportDelay, current * (1.0 - preset.exportDelayChangeRate));
  return std::min(preset.maxExportDelay, current * (1.0 + preset.exportDelayChangeRate));
}

std::unique_ptr<DiskQueue> DiskQueue::open(const fs::path& folder, std::string signal, PersistencePreset preset,
                                           Condition condition, Send send, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<DiskQueue> {
    ZTK_LOG_ERROR("telemetry disk queue unavailable, exporting without disk buffering: {}", why);
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (folder.empty()) return fail("no folder");
  if (!send) return fail("no exporter");
  // The folder holds what the SDK recorded about the user's activity: the keychain's checks
  // (no link followed, this user's own, 0700), so that nobody else can read it or plant
  // files in it.
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return fail("cannot resolve " + folder.string() + ": " + ec.message());
  std::string why;
  if (!PrivateDirectory::open(absolute, &why)) return fail(why);
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return fail("cannot write to " + folder.string());
  if (!condition) condition = [] { return true; };
  return std::unique_ptr<DiskQueue>(
      new DiskQueue(std::make_shared<Core>(folder, std::move(signal), preset, std::move(condition), std::move(send))));
}

DiskQueue::DiskQueue(std::shared_ptr<Core> core) : core_(std::move(core)) {
  thread_ = std::thread([core = core_] {
    core->run();
    std::lock_guard lock(core->mutex_);
    core->finished_ = true;
    core->finishedChanged_.notify_all();
  });
}

DiskQueue::~DiskQueue() { shutdown(); }

void DiskQueue::shutdown(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(core_->mutex_);
    if (core_->stopping_ && !thread_.joinable()) return;
    core_->stopping_ = true;
    core_->stopRequested_ = true;
    core_->wake_.notify_one();
    if (!thread_.joinable()) return;
    if (!core_->finishedChanged_.wait_for(lock, timeout, [&] { return core_->finished_; })) {
      ZTK_LOG_WARN("telemetry disk queue: the {} worker did not stop within {} ms; it is left to end on its own",
                   core_->signal_, timeout.count());
      lock.unlock();
      thread_.detach();
      return;
    }
  }
  thread_.join();
}

const fs::path& DiskQueue::folder() const { return core_->folder_; }
std::vector<fs::path> DiskQueue::files() const { return core_->files(); }

bool DiskQueue::removeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  bool left = false;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path file = it->path();
    Claim claim(file, O_RDONLY);
    // What is not a regular file (a link, a FIFO) is removed itself, never what it leads to;
    // a folder inside stays.
    std::error_code removeError;
    if (claim || (claim.planted() && !fs::is_directory(fs::symlink_status(file, removeError)))) {
      left = !fs::remove(file, removeError) || left;
    } else {
      left = true;
    }
  }
  if (ec) return false;
  return !left && fs::remove(folder, ec);
}

bool DiskQueue::write(std::string payload) { return core_->write(std::move(payload)); }
ExportResult DiskQueue::flush(std::optional<Deadline> deadline) { return core_->flush(deadline); }

bool DiskQueue::Core::write(std::string payload) {
  if (preset_.synchronousWrite) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    return storeOrSend(payload);
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(Task{std::move(payload), nullptr, std::nullopt});
  }
  wake_.notify_one();
  return true;
}

ExportResult DiskQueue::Core::flush(std::optional<Deadline> deadline) {
  auto flushed = std::make_shared<std::promise<ExportResult>>();
  auto result = flushed->get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return ExportResult::Failure;
    tasks_.push_back(Task{std::nullopt, flushed, deadline});
  }
  wake_.notify_one();
  if (deadline && result.wait_until(*deadline) != std::future_status::ready) return ExportResult::Failure;
  return result.get();
}

std::vector<fs::path> DiskQueue::Core::files() const {
  std::vector<fs::path> found;
  std::error_code ec;
  std::string prefix = signal_ + "-";
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const fs::path& path = entry.path();
    if (isQueueFile(path) && path.filename().string().rfind(prefix, 0) == 0) found.push_back(path);
  }
  // Oldest first: by the creation time in the name, then by the name.
  std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
    auto ta = createdAt(a, signal_);
    auto tb = createdAt(b, signal_);
    if (ta != tb) return ta < tb;
    return a.filename() < b.filename();
  });
  return found;
}

std::uint64_t DiskQueue::Core::folderSize() const {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    auto size = entry.file_size(ec);
    if (!ec) total += size;
  }
  return total;
}

bool DiskQueue::Core::store(const std::string& payload) {
  std::lock_guard lock(fileMutex_);
  std::string record = queuefile::record(payload);

  // The folder's size limit: make room by removing this signal's oldest files that nobody is
  // sending.
  std::uint64_t needed = record.size() + queuefile::Mark.size();
  std::uint64_t total = folderSize();
  if (total + needed > preset_.maxDirectorySize) {
    for (const auto& file : files()) {
      if (total + needed <= preset_.maxDirectorySize) break;
      Claim claim(file, O_RDONLY);
      if (!claim) continue;
      std::uint64_t size = claim.size();
      std::error_code ec;
      if (fs::remove(file, ec)) {
        ZTK_LOG_WARN("telemetry disk queue full: removed the oldest {} batch file", signal_);
        total -= std::min(total, size);
        if (current_ && *current_ == file) current_.reset();
      }
    }
    if (total + needed > preset_.maxDirectorySize) return false;
  }

  auto now = std::chrono::system_clock::now();
  if (current_) {
    bool full = currentObjects_ >= preset_.maxObjectsInFile || currentSize_ + record.size() > preset_.maxFileSize;
    if (full || secondsSince(currentCreated_) >= preset_.maxFileAgeForWrite) current_.reset();
  }
  // Append to the current file while no reader holds it; otherwise start a new one.
  std::optional<Claim> claim;
  if (current_) {
    claim.emplace(*current_, O_WRONLY | O_APPEND);
    if (!*claim) {
      claim.reset();
      current_.reset();
    }
  }
  if (!current_) {
    // A new file is made under a name that no reader takes, marked, and renamed into the
    // queue while it is locked, so that nobody reads it before it holds its first record.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    for (int tries = 0; tries < 100 && !current_; ++tries) {
      char name[96];
      std::snprintf(name, sizeof(name), "-%015lld-%d-%06u", static_cast<long long>(millis),
                    static_cast<int>(::getpid()), sequence_++);
      fs::path file = folder_ / (signal_ + name + std::string(FileSuffix));
      fs::path partial = file;
      partial += PartialSuffix;
      int fd = ::open(partial.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      ::close(fd);
      claim.emplace(partial, O_WRONLY | O_APPEND);
      std::error_code ec;
      if (!*claim || !writeAll(claim->fd(), queuefile::Mark) || fs::exists(file, ec) ||
          ::rename(partial.c_str(), file.c_str()) != 0) {
        claim.reset();
        fs::remove(partial, ec);
        if (fs::exists(file, ec)) continue;  // the name is taken: try the next one
        return false;
      }
      current_ = file;
      currentCreated_ = now;
      currentObjects_ = 0;
      currentSize_ = queuefile::Mark.size();
    }
    if (!current_) return false;
  }
  if (!writeAll(claim->fd(), record)) {
    // The reader skips the damaged tail; later batches go to a new file.
    current_.reset();
    return false;
  }
  ++currentObjects_;
  currentSize_ += record.size();
  return true;
}

bool DiskQueue::Core::storeOrSend(const std::string& payload) {
  if (store(payload)) return true;
  {
    std::lock_guard lock(fileMutex_);
    if (!warnedDisk_) {
      warnedDisk_ = true;
      ZTK_LOG_ERROR("telemetry disk queue cannot write to {}: exporting without disk buffering", folder_.string());
    }
  }
  // Straight to the exporter; a batch too large for it goes as its parts.
  std::deque<std::string> batches{payload};
  bool ok = true;
  while (!batches.empty()) {
    Answer answer = send_(batches.front());
    batches.pop_front();
    if (answer.result == ExportResult::TooLarge && !answer.parts.empty()) {
      for (auto it = answer.parts.rbegin(); it != answer.parts.rend(); ++it) batches.push_front(std::move(*it));
    } else if (answer.result == ExportResult::Failure || answer.result == ExportResult::BadRequest) {
      ok = false;
    }
  }
  return ok;
}

bool DiskQueue::Core::removeIfExpired(const fs::path& file) {
  auto created = createdAt(file, signal_);
  if (!created || secondsSince(*created) <= preset_.maxFileAgeForRead) return false;
  Claim claim(file, O_RDONLY);
  if (claim) {
    std::error_code ec;
    fs::remove(file, ec);
    ZTK_LOG_WARN("telemetry disk queue: removed the unsent {} file {}, older than the read age", signal_,
                 file.filename().string());
  } else if (claim.planted()) {
    moveAside(file, "is not a regular file");
  }
  return true;
}

void DiskQueue::Core::moveAside(const fs::path& file, const char* why) {
  fs::path aside = file;
  aside += DamagedSuffix;
  ZTK_LOG_WARN("telemetry disk queue: {} {}; moved aside", file.filename().string(), why);
  std::error_code ec;
  if (::rename(file.c_str(), aside.c_str()) != 0) fs::remove(file, ec);
}

void DiskQueue::Core::removeExpiredDamagedFiles() {
  std::error_code ec;
  std::string prefix = signal_ + "-";
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const fs::path& path = entry.path();
    if (path.filename().string().rfind(prefix, 0) != 0) continue;
    if (path.extension() != DamagedSuffix && path.extension() != PartialSuffix) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    double age = std::difftime(std::time(nullptr), info.st_mtime);
    if (age > preset_.maxFileAgeForRead) fs::remove(path, ec);
  }
}

DiskQueue::Core::FileOutcome DiskQueue::Core::sendFile(const fs::path& file, std::optional<Deadline> deadline) {
  {
    // This process appends nothing more to a file that is being sent.
    std::lock_guard lock(fileMutex_);
    if (current_ && *current_ == file) current_.reset();
  }
  Claim claim(file, O_RDWR);
  if (!claim) {
    if (!claim.planted()) return FileOutcome::Busy;
    moveAside(file, "is not a regular file");
    return FileOutcome::Unreadable;
  }
  std::optional<std::string> bytes = claim.readAll();
  queuefile::Contents contents;
  if (bytes) contents = queuefile::read(*bytes);
  std::error_code ec;
  if (!contents.marked) {
    moveAside(file, "is not a readable queue file");
    return FileOutcome::Unreadable;
  }
  if (contents.skippedBytes > 0) {
    ZTK_LOG_WARN("telemetry disk queue: skipped {} damaged bytes in {}; {} stored batches read", contents.skippedBytes,
                 file.filename().string(), contents.records.size());
  }

  std::deque<Pending> pending;
  for (const auto& record : contents.records) {
    if (record.pending) pending.push_back(Pending{record.offset, record.refusals, record.payload, std::nullopt});
  }
  auto mark = [&](std::uint64_t offset, char state) {
    if (!writeAll(claim.fd(), std::string_view(&state, 1), static_cast<off_t>(offset + queuefile::StateOffset))) {
      ZTK_LOG_WARN("telemetry disk queue: cannot mark a stored batch in {}", file.filename().string());
    }
  };
  auto markSent = [&](std::uint64_t offset) { mark(offset, queuefile::Sent); };
  bool failed = false;
  while (!pending.empty()) {
    if ((deadline && std::chrono::steady_clock::now() >= *deadline) || stopRequested_) {
      failed = true;
      break;
    }
    const Pending& next = pending.front();
    Answer answer = send_(next.payload());
    if (answer.result == ExportResult::Failure) {
      // Any other answer breaks a row of refusals.
      if (next.refusals > 0) mark(next.offset, queuefile::Pending);
      failed = true;
      break;
    }
    if (answer.result == ExportResult::BadRequest) {
      const int refusals = next.refusals + 1;
      if (refusals < queuefile::RefusalsBeforeDrop) {
        // Kept for the next attempt: one bad gateway answer must not cost the batch.
        mark(next.offset, queuefile::pendingState(refusals));
        failed = true;
        break;
      }
      // A batch that no receiver takes must not hold back the ones behind it.
      ZTK_LOG_WARN(
          "telemetry disk queue: the receiver refused a stored {} batch with HTTP 400 (Bad Request) on {} attempts "
          "in a row; it is dropped",
          signal_, refusals);
      markSent(next.offset);
      pending.pop_front();
      continue;
    }
    if (answer.result == ExportResult::TooLarge && !answer.parts.empty()) {
      // The parts are stored behind the last record before the batch counts as sent, so that a
      // process that stops in between sends them (or the batch) later rather than never.
      std::vector<Pending> parts;
      std::uint64_t end = claim.size();
      bool stored = true;
      for (auto& part : answer.parts) {
        std::string record = queuefile::record(part);
        if (!writeAll(claim.fd(), record, static_cast<off_t>(end))) {
          stored = false;
          break;
        }
        parts.push_back(Pending{end, 0, {}, std::move(part)});
        end += record.size();
      }
      if (!stored) {
        failed = true;
        break;
      }
      markSent(next.offset);
      pending.pop_front();
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(std::move(*it));
      continue;
    }
    if (answer.result != ExportResult::Success) {
      ZTK_LOG_WARN("telemetry disk queue: the receiver refused a stored {} batch; it is dropped", signal_);
    }
    markSent(next.offset);
    pending.pop_front();
  }
  if (failed) return FileOutcome::Failed;
  fs::remove(file, ec);
  return FileOutcome::Done;
}

bool DiskQueue::Core::attempt() {
  if (!condition_()) return false;
  removeExpiredDamagedFiles();
  for (const auto& file : files()) {
    if (removeIfExpired(file)) continue;
    auto created = createdAt(file, signal_);
    if (created && secondsSince(*created) < preset_.minFileAgeForRead) return false;
    switch (sendFile(file, std::nullopt)) {
      case FileOutcome::Done:
        return true;
      case FileOutcome::Failed:
        return false;
      case FileOutcome::Busy:
      case FileOutcome::Unreadable:
        continue;
    }
  }
  return false;
}

ExportResult DiskQueue::Core::sendAll(std::optional<Deadline> deadline) {
  removeExpiredDamagedFiles();
  for (const auto& file : files()) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return ExportResult::Failure;
    if (removeIfExpired(file)) continue;
    if (sendFile(file, deadline) == FileOutcome::Failed) return ExportResult::Failure;
  }
  return ExportResult::Success;
}

void DiskQueue::Core::run() {
  using Seconds = std::chrono::duration<double>;
  double delay = preset_.initialExportDelay;
  auto nextAttempt = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(delay));
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_until(lock, nextAttempt, [&] { return stopping_ || !tasks_.empty(); });
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      if (task.payload) {
        storeOrSend(*task.payload);
      } else {
        task.flushed->set_value(sendAll(task.deadline));
      }
      lock.lock();
    }
    if (stopping_) return;
    if (std::chrono::steady_clock::now() < nextAttempt) continue;
    lock.unlock();
    delay = nextExportDelay(delay, attempt(), preset_);
    lock.lock();
    nextAttempt = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(delay));
  }
}

}  // namespace ztk::platform::otel
