#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ztk::platform {

// The user's base directories: $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME when
// they hold absolute paths, otherwise $HOME/.local/share, $HOME/.config and $HOME/.cache.
// Empty when neither can be known.
std::filesystem::path userDataDirectory();
std::filesystem::path userConfigDirectory();
std::filesystem::path userCacheDirectory();

// A directory that only this user can enter (0700), opened once and used through its
// descriptor, so that files inside it are reached without following links and a rename of
// a path component cannot redirect them. File names passed in are fixed names of the
// caller, never built from stored keys or values.
class PrivateDirectory {
 public:
  // Creates the directory and missing parents (0700), refuses a link or a directory owned
  // by another user, and narrows a wider mode to 0700 (through the opened directory, never
  // through a path that a link could redirect). Empty, after logging why (also into
  // `error`, when given; only there when `logged` is false), on failure.
  static std::optional<PrivateDirectory> open(const std::filesystem::path& path, std::string* error = nullptr,
                                              bool logged = true);

  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory();

  const std::filesystem::path& path() const { return path_; }

  enum class ReadResult { Read, Missing, Failed, TooLarge };
  // Reads a whole regular file of the directory; a link or any other kind of file fails.
  // A file larger than `maxBytes` is not read: TooLarge, with `contents` left empty. Why it
  // failed is logged, or told in `failure` instead when that is given.
  ReadResult read(const std::string& name, std::string& contents, std::size_t maxBytes = static_cast<std::size_t>(-1),
                  std::string* failure = nullptr) const;

  // Replaces a file atomically: writes a temporary file (0600), flushes it to disk, renames
  // it over the old one and flushes the directory. On failure the old file is untouched, and
  // why is logged, or told in `failure` instead when that is given.
  bool replace(const std::string& name, const std::string& contents, std::string* failure = nullptr) const;

  // Renames a file that cannot be read as expected to "<name>.corrupt-<milliseconds>", so
  // that it is kept for inspection and no longer read, and removes the older copies of it:
  // the latest one is enough to inspect, and a file damaged again and again must not fill
  // the disk. Returns the new name, or empty.
  std::string moveAside(const std::string& name) const;

  // Removes a file with its temporary and moved-aside copies ("<name>.tmp" and
  // "<name>.corrupt-<milliseconds>"). True when the file itself was there and is gone;
  // failures are logged.
  bool remove(const std::string& name) const;

  // An exclusive advisory lock on a lock file of the directory, held until destruction.
  // It orders processes; threads of one process must be ordered by the caller.
  class Lock {
   public:
    Lock(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    friend class PrivateDirectory;
    explicit Lock(int fd) : fd_(fd) {}
    int fd_;
  };
  // Waits for the lock; empty, after logging why, when the lock file cannot be opened.
  std::optional<Lock> lock(const std::string& name) const;
  // Takes the lock only when no one holds it, never waiting: empty with `held` set while
  // another process (or another descriptor of this one) holds it; empty with `held` clear,
  // after logging why (or telling it in `failure` instead, when that is given), when the
  // lock file cannot be opened or locked.
  std::optional<Lock> tryLock(const std::string& name, bool& held, std::string* failure = nullptr) const;

 private:
  PrivateDirectory(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  // flock() `operation` on the lock file `name`; `held` and `failure` as for tryLock().
  std::optional<Lock> takeLock(const std::string& name, int operation, bool& held,
                               std::string* failure = nullptr) const;
  // Removes every "<name>.corrupt-<milliseconds>" file but `kept`.
  void removeOlderAside(const std::string& name, const std::string& kept) const;
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace ztk::platform
