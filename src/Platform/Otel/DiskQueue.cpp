#include "Platform/Otel/DiskQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "Platform/Log/Log.h"

namespace ztk::platform::otel {

namespace fs = std::filesystem;

namespace {

// Each file starts with this mark and holds records of a 4-byte length, a 4-byte CRC-32 of
// the payload (both big-endian) and the payload, an OTLP export request.
constexpr std::string_view FileMark = "ZTKQ\x01";
constexpr std::string_view FileSuffix = ".batch";
constexpr std::size_t RecordHeader = 8;

void putWord(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t getWord(std::string_view in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  return value;
}

std::uint32_t checksum(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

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

bool appendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The payloads of a file up to its first damaged record; none when the file has no mark.
std::optional<std::vector<std::string>> readRecords(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.compare(0, FileMark.size(), FileMark) != 0) return std::nullopt;
  std::vector<std::string> payloads;
  std::size_t at = FileMark.size();
  while (data.size() - at >= RecordHeader) {
    std::uint32_t length = getWord(std::string_view(data).substr(at, 4));
    std::uint32_t crc = getWord(std::string_view(data).substr(at + 4, 4));
    if (data.size() - at - RecordHeader < length) break;
    std::string_view payload = std::string_view(data).substr(at + RecordHeader, length);
    if (checksum(payload) != crc) break;
    payloads.emplace_back(payload);
    at += RecordHeader + length;
  }
  return payloads;
}

}  // namespace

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
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  }
  // The folder holds what the SDK recorded about the user's activity: owner only.
  ::chmod(folder.c_str(), 0700);
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return fail("cannot write to " + folder.string());
  if (!condition) condition = [] { return true; };
  return std::unique_ptr<DiskQueue>(
      new DiskQueue(folder, std::move(signal), preset, std::move(condition), std::move(send)));
}

DiskQueue::DiskQueue(fs::path folder, std::string signal, PersistencePreset preset, Condition condition, Send send)
    : folder_(std::move(folder)),
      signal_(std::move(signal)),
      preset_(preset),
      condition_(std::move(condition)),
      send_(std::move(send)) {
  thread_ = std::thread([this] { run(); });
}

DiskQueue::~DiskQueue() { shutdown(); }

void DiskQueue::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool DiskQueue::write(std::string payload) {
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
    tasks_.push_back(Task{std::move(payload), nullptr});
  }
  wake_.notify_one();
  return true;
}

ExportResult DiskQueue::flush() {
  auto flushed = std::make_shared<std::promise<ExportResult>>();
  auto result = flushed->get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return ExportResult::Failure;
    tasks_.push_back(Task{std::nullopt, flushed});
  }
  wake_.notify_one();
  return result.get();
}

std::vector<fs::path> DiskQueue::files() const {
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

std::uint64_t DiskQueue::folderSize() const {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (!isQueueFile(entry.path())) continue;
    auto size = entry.file_size(ec);
    if (!ec) total += size;
  }
  return total;
}

bool DiskQueue::store(const std::string& payload) {
  std::lock_guard lock(fileMutex_);
  std::string record;
  record.reserve(RecordHeader + payload.size());
  putWord(record, static_cast<std::uint32_t>(payload.size()));
  putWord(record, checksum(payload));
  record += payload;

  // The folder's size limit: make room by removing this signal's oldest files.
  std::uint64_t needed = record.size() + FileMark.size();
  std::uint64_t total = folderSize();
  if (total + needed > preset_.maxDirectorySize) {
    for (const auto& file : files()) {
      if (total + needed <= preset_.maxDirectorySize) break;
      std::error_code ec;
      auto size = fs::file_size(file, ec);
      if (fs::remove(file, ec)) {
        ZTK_LOG_WARN("telemetry disk queue full: removed the oldest {} batch file", signal_);
        total -= std::min(total, ec ? 0 : size);
        if (current_ && *current_ == file) current_.reset();
      }
    }
    if (total + needed > preset_.maxDirectorySize) return false;
  }

  auto now = std::chrono::system_clock::now();
  if (current_) {
    bool full = currentObjects_ >= preset_.maxObjectsInFile || currentSize_ + record.size() > preset_.maxFileSize;
    bool old = secondsSince(currentCreated_) >= preset_.maxFileAgeForWrite;
    std::error_code ec;
    if (full || old || !fs::exists(*current_, ec)) current_.reset();
  }
  int fd = -1;
  if (current_) {
    fd = ::open(current_->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } else {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      char name[96];
      std::snprintf(name, sizeof(name), "-%015lld-%d-%06u", static_cast<long long>(millis), static_cast<int>(::getpid()),
                    sequence_++);
      fs::path file = folder_ / (signal_ + name + std::string(FileSuffix));
      fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        if (!appendAll(fd, std::string(FileMark))) {
          ::close(fd);
          fs::remove(file);
          return false;
        }
        current_ = file;
        currentCreated_ = now;
        currentObjects_ = 0;
        currentSize_ = FileMark.size();
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  if (fd < 0) return false;
  bool ok = appendAll(fd, record);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    // Cut the damaged tail off by starting a new file next time; the reader stops at it.
    current_.reset();
    return false;
  }
  ++currentObjects_;
  currentSize_ += record.size();
  return true;
}

bool DiskQueue::storeOrSend(const std::string& payload) {
  if (store(payload)) return true;
  {
    std::lock_guard lock(fileMutex_);
    if (!warnedDisk_) {
      warnedDisk_ = true;
      ZTK_LOG_ERROR("telemetry disk queue cannot write to {}: exporting without disk buffering", folder_.string());
    }
  }
  return send_({payload}) != ExportResult::Failure;
}

std::optional<ExportResult> DiskQueue::sendFile(const fs::path& file) {
  std::optional<std::vector<std::string>> payloads;
  {
    std::lock_guard lock(fileMutex_);
    if (current_ && *current_ == file) current_.reset();
    payloads = readRecords(file);
  }
  std::error_code ec;
  if (!payloads || payloads->empty()) {
    ZTK_LOG_WARN("telemetry disk queue: removed the unreadable file {}", file.filename().string());
    std::lock_guard lock(fileMutex_);
    fs::remove(file, ec);
    return std::nullopt;
  }
  ExportResult result = send_(*payloads);
  if (result != ExportResult::Failure) {
    std::lock_guard lock(fileMutex_);
    fs::remove(file, ec);
  }
  return result;
}

bool DiskQueue::attempt() {
  if (!condition_()) return false;
  for (const auto& file : files()) {
    auto created = createdAt(file, signal_);
    double age = created ? secondsSince(*created) : 0;
    if (created && age > preset_.maxFileAgeForRead) {
      std::lock_guard lock(fileMutex_);
      std::error_code ec;
      fs::remove(file, ec);
      continue;
    }
    if (created && age < preset_.minFileAgeForRead) return false;
    auto result = sendFile(file);
    if (!result) continue;  // unreadable: removed, try the next one
    return *result != ExportResult::Failure;
  }
  return false;
}

ExportResult DiskQueue::sendAll() {
  ExportResult overall = ExportResult::Success;
  for (const auto& file : files()) {
    auto created = createdAt(file, signal_);
    if (created && secondsSince(*created) > preset_.maxFileAgeForRead) {
      std::lock_guard lock(fileMutex_);
      std::error_code ec;
      fs::remove(file, ec);
      continue;
    }
    auto result = sendFile(file);
    if (result && *result == ExportResult::Failure) overall = ExportResult::Failure;
  }
  return overall;
}

void DiskQueue::run() {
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
        task.flushed->set_value(sendAll());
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
