#include "Platform/Store/PrivateDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Codec/RegularFile.h"
#include "Platform/Log/Log.h"

namespace ztk::platform {
namespace {

std::filesystem::path baseDirectory(const char* variable, const char* homeRelative) {
  // A relative value is invalid for these variables and is ignored, as for an unset one.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::filesystem::path(home) / homeRelative;
  }
  return {};
}

std::string errnoText() { return std::strerror(errno); }

bool writeAll(int fd, const std::string& contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path userDataDirectory() { return baseDirectory("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path userConfigDirectory() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path userCacheDirectory() { return baseDirectory("XDG_CACHE_HOME", ".cache"); }

std::optional<PrivateDirectory> PrivateDirectory::open(const std::filesystem::path& path, std::string* error,
                                                       bool logged) {
  auto refuse = [&](std::string why) -> std::optional<PrivateDirectory> {
    if (logged) ZTK_LOG_ERROR("{}", why);
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (path.empty() || !path.is_absolute()) {
    return refuse("Private directory '" + path.string() + "' is not an absolute path");
  }
  std::filesystem::path prefix;
  for (const auto& part : path.lexically_normal()) {
    prefix /= part;
    if (prefix == prefix.root_path() || part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return refuse("Could not create private directory '" + prefix.string() + "': " + errnoText());
    }
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return refuse("Could not open private directory '" + path.string() + "': " + errnoText() +
                  (errno == ELOOP || errno == ENOTDIR ? " (a link, or not a directory)" : ""));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return refuse("Private directory '" + path.string() + "' does not belong to this user");
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const std::string why = errnoText();
    ::close(fd);
    return refuse("Could not make directory '" + path.string() + "' private: " + why);
  }
  return PrivateDirectory(path, fd);
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateDirectory::~PrivateDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateDirectory::ReadResult PrivateDirectory::read(const std::string& name, std::string& contents,
                                                    std::size_t maxBytes, std::string* failure) const {
  contents.clear();
  auto fail = [&](std::string why) {
    if (failure) {
      *failure = std::move(why);
    } else {
      ZTK_LOG_ERROR("{}", why);
    }
    return ReadResult::Failed;
  };
  const OpenedFile opened = openRegularFile(fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
  switch (opened.status) {
    case OpenedFile::Status::Opened:
      break;
    case OpenedFile::Status::Missing:
      return ReadResult::Missing;
    case OpenedFile::Status::NotRegular:
      return fail(fmt::format("'{}' in '{}' is not a regular file", name, path_.string()));
    case OpenedFile::Status::Failed:
      return fail(fmt::format("Could not open '{}' in '{}': {}", name, path_.string(), std::strerror(opened.error)));
  }
  int error = 0;
  const BoundedReadResult result = readBounded(opened.fd, contents, maxBytes, &error);
  ::close(opened.fd);
  switch (result) {
    case BoundedReadResult::Read:
      return ReadResult::Read;
    case BoundedReadResult::TooLarge:
      return ReadResult::TooLarge;
    case BoundedReadResult::Failed:
      break;
  }
  return fail(fmt::format("Could not read '{}' in '{}': {}", name, path_.string(), std::strerror(error)));
}

bool PrivateDirectory::replace(const std::string& name, const std::string& contents, std::string* failed) const {
  const std::string temporary = name + ".tmp";
  auto fail = [&](std::string why) {
    if (failed) {
      *failed = std::move(why);
    } else {
      ZTK_LOG_ERROR("{}", why);
    }
    return false;
  };
  // A left-over temporary file (or anything planted under its name) is removed first, so
  // that O_EXCL creates a fresh file of ours.
  if (::unlinkat(fd_, temporary.c_str(), 0) != 0 && errno != ENOENT) {
    return fail(fmt::format("Could not remove '{}' in '{}': {}", temporary, path_.string(), errnoText()));
  }
  int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return fail(fmt::format("Could not create '{}' in '{}': {}", temporary, path_.string(), errnoText()));
  }
  bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
  std::string failure = written ? std::string() : errnoText();
  if (::close(fd) != 0 && written) {
    written = false;
    failure = errnoText();
  }
  if (!written || ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    if (written) failure = errnoText();
    ::unlinkat(fd_, temporary.c_str(), 0);
    return fail(fmt::format("Could not write '{}' in '{}': {}", name, path_.string(), failure));
  }
  if (::fsync(fd_) != 0) {
    ZTK_LOG_WARN("Could not flush directory '{}': {}", path_.string(), errnoText());
  }
  return true;
}

std::string PrivateDirectory::moveAside(const std::string& name) const {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string aside = name + ".corrupt-" + std::to_string(now.count());
  if (::renameat(fd_, name.c_str(), fd_, aside.c_str()) != 0) {
    ZTK_LOG_ERROR("Could not move '{}' aside in '{}': {}", name, path_.string(), errnoText());
    return {};
  }
  removeOlderAside(name, aside);
  return aside;
}

bool PrivateDirectory::remove(const std::string& name) const {
  bool removed = false;
  for (const std::string& file : {name, name + ".tmp"}) {
    if (::unlinkat(fd_, file.c_str(), 0) == 0) {
      removed = removed || file == name;
    } else if (errno != ENOENT) {
      ZTK_LOG_ERROR("Could not remove '{}' in '{}': {}", file, path_.string(), errnoText());
    }
  }
  removeOlderAside(name, {});
  return removed;
}

void PrivateDirectory::removeOlderAside(const std::string& name, const std::string& kept) const {
  // The directory is read through a descriptor of its own, so that the walk does not move
  // this one's position.
  int walkFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = walkFd >= 0 ? ::fdopendir(walkFd) : nullptr;
  if (!dir) {
    if (walkFd >= 0) ::close(walkFd);
    ZTK_LOG_WARN("Could not list '{}' to remove older copies of '{}': {}", path_.string(), name, errnoText());
    return;
  }
  // The copy just made is the latest, whatever the clock wrote into the older names.
  const std::string prefix = name + ".corrupt-";
  std::vector<std::string> copies;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (entryName.starts_with(prefix) && entryName != kept) copies.emplace_back(entryName);
  }
  ::closedir(dir);
  for (const auto& copy : copies) {
    if (::unlinkat(fd_, copy.c_str(), 0) != 0 && errno != ENOENT) {
      ZTK_LOG_WARN("Could not remove the older copy '{}' in '{}': {}", copy, path_.string(), errnoText());
    }
  }
}

PrivateDirectory::Lock::Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PrivateDirectory::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

std::optional<PrivateDirectory::Lock> PrivateDirectory::lock(const std::string& name) const {
  bool held = false;
  return takeLock(name, LOCK_EX, held);
}

std::optional<PrivateDirectory::Lock> PrivateDirectory::tryLock(const std::string& name, bool& held,
                                                                std::string* failure) const {
  return takeLock(name, LOCK_EX | LOCK_NB, held, failure);
}

std::optional<PrivateDirectory::Lock> PrivateDirectory::takeLock(const std::string& name, int operation, bool& held,
                                                                 std::string* failure) const {
  held = false;
  auto fail = [&](std::string why) {
    if (failure) {
      *failure = std::move(why);
    } else {
      ZTK_LOG_ERROR("{}", why);
    }
  };
  int fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail(fmt::format("Could not open lock '{}' in '{}': {}", name, path_.string(), errnoText()));
    return std::nullopt;
  }
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      held = true;
    } else {
      fail(fmt::format("Could not lock '{}' in '{}': {}", name, path_.string(), errnoText()));
    }
    ::close(fd);
    return std::nullopt;
  }
  return Lock(fd);
}

}  // namespace ztk::platform
