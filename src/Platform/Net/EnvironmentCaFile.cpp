#include "Platform/Net/EnvironmentCaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "Platform/Log/Log.h"
#include "Platform/Net/UrlError.h"

namespace ztk::platform::detail_net {

namespace {

// Whether the trust that the file adds has been said since the process started or since the
// last sayExtraTrustAgain().
std::atomic<bool> extraTrustSaid{false};

ErrorPtr unusable(const std::string& path, const std::string& why) {
  return makeUrlError(UrlErrorSecureConnectionFailed,
                      "The CA file that SSL_CERT_FILE names (" + path + ") " + why + ".");
}

struct PemBlock {
  std::string_view label;  // "CERTIFICATE", "X509 CRL", ...
  std::string_view text;   // from "-----BEGIN" to the end of its "-----END ...-----" line
  std::string body;        // the base64 text without white space
};

// Calls `each` with every complete PEM block of `pem`, in order; the blocks' bodies are left
// empty unless `withBodies`.
template <class Each>
void forEachPemBlock(std::string_view pem, bool withBodies, Each&& each) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at)) {
    const std::size_t labelStart = at + kBegin.size();
    const std::size_t labelEnd = pem.find(kDashes, labelStart);
    if (labelEnd == std::string_view::npos) return;
    PemBlock block;
    block.label = pem.substr(labelStart, labelEnd - labelStart);
    if (block.label.find('\n') != std::string_view::npos) {
      at = labelStart;
      continue;
    }
    const std::string end = "-----END " + std::string(block.label) + "-----";
    const std::size_t bodyStart = labelEnd + kDashes.size();
    const std::size_t endAt = pem.find(end, bodyStart);
    if (endAt == std::string_view::npos) return;
    if (withBodies) {
      for (char c : pem.substr(bodyStart, endAt - bodyStart)) {
        if (!std::isspace(static_cast<unsigned char>(c))) block.body.push_back(c);
      }
    }
    block.text = pem.substr(at, endAt + end.size() - at);
    each(block);
    at = endAt + end.size();
  }
}

}  // namespace

std::string certificatesNotIn(const std::string& pem, const std::string& known) {
  // The environment's file is often the system's bundle itself: then every certificate in it
  // is known without decoding one, which for a whole bundle takes milliseconds.
  const bool same = pem == known;
  std::unordered_set<std::string> knownCertificates;
  if (!same) {
    forEachPemBlock(known, true, [&](const PemBlock& block) {
      if (block.label == "CERTIFICATE") knownCertificates.insert(block.body);
    });
  }
  std::string kept;
  bool anyBlock = false;
  forEachPemBlock(pem, !same, [&](const PemBlock& block) {
    anyBlock = true;
    if (block.label == "CERTIFICATE" && (same || knownCertificates.count(block.body))) return;
    kept.append(block.text).push_back('\n');
  });
  return anyBlock ? kept : pem;
}

EnvironmentCaFile environmentCaFile() {
  EnvironmentCaFile file;
  const char* named = ::secure_getenv("SSL_CERT_FILE");
  if (!named || !*named) return file;
  file.path = named;
  // Opened without waiting, so that a FIFO or a device is refused instead of blocking.
  const int fd = ::open(named, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.error = unusable(file.path, std::string("cannot be opened: ") + std::strerror(errno));
    return file;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    file.error = unusable(file.path, "is not a regular file");
  } else if (static_cast<std::size_t>(status.st_size) > kMaxEnvironmentCaFileBytes) {
    file.error = unusable(file.path, "is larger than " + std::to_string(kMaxEnvironmentCaFileBytes) + " bytes");
  } else {
    char buffer[16384];
    while (!file.error) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) file.error = unusable(file.path, std::string("cannot be read: ") + std::strerror(errno));
      if (n <= 0) break;
      file.pem.append(buffer, static_cast<std::size_t>(n));
      if (file.pem.size() > kMaxEnvironmentCaFileBytes) {
        file.error = unusable(file.path, "is larger than " + std::to_string(kMaxEnvironmentCaFileBytes) + " bytes");
      }
    }
  }
  ::close(fd);
  if (file.error) {
    file.pem.clear();
    ZTK_LOG_ERROR("{}", file.error->localizedDescription());
    return file;
  }
  // Trust that does not come from the system is said where the host's log shows it: once,
  // and again when asked (the host's log may reach the host only from then on).
  if (!extraTrustSaid.exchange(true)) {
    ZTK_LOG_WARN("TLS peers are also trusted when a CA of '{}' (SSL_CERT_FILE) signed their certificate", file.path);
  }
  return file;
}

void sayExtraTrustAgain() { extraTrustSaid.store(false); }

std::string untrustedCertificateHint(const ErrorPtr& error) {
  if (!error || error->domain() != UrlErrorDomain || error->code() != UrlErrorServerCertificateUntrusted) return {};
  // The same reading as environmentCaFile(): a set-user-ID program has no such variable.
  if (const char* named = ::secure_getenv("SSL_CERT_FILE"); named && *named) return {};
  return " (SSL_CERT_FILE is not set: the CA of a development back-end, such as the sandbox's, is trusted when "
         "SSL_CERT_FILE names its file)";
}

}  // namespace ztk::platform::detail_net
