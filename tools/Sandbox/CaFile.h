#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ztk::sandbox {

// The file a running sandbox keeps its CA certificate in, which its hosts trust through
// SSL_CERT_FILE: held from construction to destruction, so that a second sandbox told the
// same path cannot replace the CA of the first one under its hosts.
//
// The hold is an advisory lock (flock) on "<path>.lock" beside it. The kernel lets it go when
// the process ends in any way, so the lock file of a sandbox that died is taken over by the
// next one; destruction removes the lock file. Neither file is opened through a symbolic link,
// and a path that holds anything but a regular file is refused: in a shared folder such as
// /tmp, another user could have put a link or a FIFO there. The certificate is written to a
// new file in the same folder that then replaces the path, so that a host never reads half
// of it.
class CaFile {
 public:
  // Why a path cannot be held or written; the text says what to do.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Takes the hold of `path`; throws Refused when another running sandbox holds it, or when
  // either path holds something other than a regular file or cannot be opened.
  explicit CaFile(std::filesystem::path path);
  ~CaFile();
  CaFile(const CaFile&) = delete;
  CaFile& operator=(const CaFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path lockPath() const;

  // Replaces the file's content with `pem` (mode 0644); throws Refused when it cannot.
  void write(const std::string& pem) const;

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};

}  // namespace ztk::sandbox
