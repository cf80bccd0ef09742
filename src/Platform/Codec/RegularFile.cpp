#include "Platform/Codec/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ztk::platform {

OpenedFile openRegularFile(int directory, const char* name, int flags, FinalLink link) {
  OpenedFile opened;
  const bool refuseLink = link == FinalLink::Refused;
  int fd = ::openat(directory, name, flags | (refuseLink ? O_NOFOLLOW : 0) | O_NONBLOCK);
  if (fd < 0) {
    opened.error = errno;
    // ELOOP: the name is a link (when links are followed: too many of them). ENXIO: a FIFO
    // opened for writing without a reader, or a device that is not there.
    if (opened.error == ENOENT) {
      opened.status = OpenedFile::Status::Missing;
    } else if ((refuseLink && opened.error == ELOOP) || opened.error == ENXIO || opened.error == EISDIR) {
      opened.status = OpenedFile::Status::NotRegular;
    }
    return opened;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    opened.error = errno;
    ::close(fd);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    opened.status = OpenedFile::Status::NotRegular;
    return opened;
  }
  opened.status = OpenedFile::Status::Opened;
  opened.fd = fd;
  return opened;
}

BoundedReadResult readBounded(int fd, std::string& contents, std::size_t maxBytes, int* error) {
  contents.clear();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    if (error) *error = errno;
    return BoundedReadResult::Failed;
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return BoundedReadResult::TooLarge;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return BoundedReadResult::Read;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      contents.clear();
      return BoundedReadResult::Failed;
    }
    // The file may grow while it is read; the bound holds all the same.
    if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
      contents.clear();
      return BoundedReadResult::TooLarge;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace ztk::platform
