#pragma once

#include <cstddef>
#include <string>

namespace ztk::platform {

// Opening and reading files under names that another process may have planted something
// at. A FIFO, a device or a socket under an expected name must neither block the caller
// (opening a FIFO waits for its other end; reading it waits for data) nor be read as data,
// and a link must not lead elsewhere. Every store and queue of the SDK reads its files
// through these two functions.

struct OpenedFile {
  enum class Status {
    Opened,      // `fd` is a regular file, open with the given flags
    Missing,     // nothing under the name
    NotRegular,  // a link, a directory, a FIFO, a device or a socket
    Failed,      // any other failure; `error` holds errno
  };
  Status status = Status::Failed;
  int fd = -1;
  int error = 0;
};

// Whether a link at the name itself is refused (a store's file) or followed (a file the host
// names, which may be a link to where it keeps it).
enum class FinalLink { Refused, Followed };

// Opens `name` relative to the directory descriptor `directory` (AT_FDCWD for a path) with
// `flags` (the access mode and O_APPEND, O_CLOEXEC... as the caller needs), never blocking
// and, unless told otherwise, never following a final link: O_NONBLOCK is added (it changes
// nothing for a regular file), and O_NOFOLLOW. Anything but a regular file is closed again
// and reported as NotRegular. The caller closes `fd`.
OpenedFile openRegularFile(int directory, const char* name, int flags, FinalLink link = FinalLink::Refused);

enum class BoundedReadResult { Read, TooLarge, Failed };
// Reads an open file from its current position to its end into `contents`; a file that is
// (or grows while it is read) larger than `maxBytes` is TooLarge with `contents` empty, and
// a file whose size says so is not read at all. `error` gets errno on Failed.
BoundedReadResult readBounded(int fd, std::string& contents, std::size_t maxBytes, int* error = nullptr);

}  // namespace ztk::platform
