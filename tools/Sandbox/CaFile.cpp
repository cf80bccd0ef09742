#include "Sandbox/CaFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ztk::sandbox {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

std::string notRegular(const std::filesystem::path& path, const char* kind) {
  return path.string() + " is " + kind +
         ", not a regular file, and the sandbox writes through nothing else: remove it, or start the sandbox with a "
         "CA file of its own (--ca-file FILE)";
}

// Refuses a path that holds anything but a regular file; none at all is fine.
void requireRegularOrNone(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    throw CaFile::Refused("cannot look at " + path.string() + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw CaFile::Refused(notRegular(path, kindOf(status.st_mode)));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What an open or a rename that `error` stopped tells the user to do: in a shared folder the
// file may be another user's.
std::string advice(int error) {
  return error == EACCES || error == EPERM
             ? "; it may be another user's: start the sandbox with a CA file of its own (--ca-file FILE)"
             : "";
}

}  // namespace

CaFile::CaFile(std::filesystem::path path) : path_(std::move(path)) {
  if (path_.empty()) throw Refused("no CA file is named");
  requireRegularOrNone(path_);
  const std::string lock = lockPath().string();
  // A lock file is made anew when there is none; an existing one (that of a running sandbox,
  // or left by one that died) is opened for reading, which also works for another user's.
  // The one held must still be the file at the path: a sandbox that stops removes its lock
  // file, and one that opened it just before then takes the new one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) {
      const int error = errno;
      if (error == ELOOP) throw Refused(notRegular(lock, "a symbolic link"));
      throw Refused("cannot open " + lock + ": " + std::strerror(error) + advice(error));
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      throw Refused(notRegular(lock, kindOf(held.st_mode)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) {
        throw Refused("another ztk-sandbox is running with the CA file " + path_.string() + " (it holds " + lock +
                      "), and its hosts trust it through that file: stop that sandbox first, or start this one "
                      "with a CA file of its own (--ca-file FILE) and run its hosts with SSL_CERT_FILE=FILE");
      }
      throw Refused("cannot lock " + lock + ": " + std::strerror(error));
    }
    struct stat now {};
    if (::lstat(lock.c_str(), &now) == 0 && sameFile(now, held)) {
      lock_ = fd;
      return;
    }
    ::close(fd);
  }
  throw Refused("cannot hold " + lock + ": it is replaced again and again");
}

CaFile::~CaFile() {
  // The lock file goes while it is still held, so that no one takes a lock on it that
  // nothing would show at the path; the CA file stays for the hosts that still read it.
  const std::string lock = lockPath().string();
  struct stat held {
  }, now{};
  if (::fstat(lock_, &held) == 0 && ::lstat(lock.c_str(), &now) == 0 && sameFile(held, now)) ::unlink(lock.c_str());
  ::close(lock_);
}

std::filesystem::path CaFile::lockPath() const { return path_.string() + ".lock"; }

void CaFile::write(const std::string& pem) const {
  requireRegularOrNone(path_);
  const auto folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ".ztk-sandbox-ca-XXXXXX").string();
  // mkostemp makes a new file (O_EXCL) with mode 0600: nothing planted at its name is used.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw Refused("cannot write the CA certificate to " + path_.string() + ": " + std::strerror(error) + advice(error));
  }
  bool written = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; written && done < pem.size();) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  // rename() replaces the entry at the path, whatever it is now, and follows no link.
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw Refused("cannot write the CA certificate to " + path_.string() + ": " + std::strerror(error) + advice(error));
  }
}

}  // namespace ztk::sandbox
