#pragma once

#include <cstddef>
#include <string>

#include "ZandrelTetherKit/Error.h"

namespace ztk::platform::detail_net {

// The CA file that the environment names in SSL_CERT_FILE, the platform's usual variable for
// it: a development build of a host sets it to trust a CA of its own (such as the sandbox
// back-end's) without a change to its source. The URL sessions trust the certificates of
// that file besides the system's; every certificate and host-name check stays on. Nothing is
// added without the variable, and programs that run with raised privileges (set-user-ID or
// set-group-ID) never take it. Read at each session's creation, so a file that changes
// between two sessions is read again.
struct EnvironmentCaFile {
  std::string path;  // empty: SSL_CERT_FILE is not set (or empty)
  std::string pem;   // the file's text
  ErrorPtr error;    // set when the named file cannot be used: not a regular file, unreadable, too large
};

// A file larger than this is refused: a CA bundle of every root is far smaller.
inline constexpr std::size_t kMaxEnvironmentCaFileBytes = 8 * 1024 * 1024;

// Reads the file and says, at the first read of the process and at the first read after
// sayExtraTrustAgain(), that its CAs are trusted (a warning naming the file).
EnvironmentCaFile environmentCaFile();
void sayExtraTrustAgain();

// For a refused server certificate (UrlErrorServerCertificateUntrusted) while SSL_CERT_FILE
// is not set: " " and a sentence saying that a development back-end's CA is trusted by
// naming its file in SSL_CERT_FILE. The empty text for any other error, or with the variable.
std::string untrustedCertificateHint(const ErrorPtr& error);

// The PEM blocks of `pem` less the certificates that `known` (a PEM bundle) holds already,
// compared by their encoded bytes; every other block (a CRL, a certificate with trust
// settings) stays. A text without any PEM block comes back unchanged, so that whoever reads
// it still sees what is wrong with it. An environment that names the system's own bundle in
// SSL_CERT_FILE thus adds nothing, instead of a copy of every root that libcurl would parse
// again for each TLS connection.
std::string certificatesNotIn(const std::string& pem, const std::string& known);

}  // namespace ztk::platform::detail_net
