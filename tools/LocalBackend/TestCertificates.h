#pragma once

#include <string>
#include <vector>

namespace ztk::backend {

// A test CA and a server certificate it signed, made once per process with the `openssl`
// command in a private temporary folder. The server certificate names localhost,
// 127.0.0.1, ::1, ztk.test and *.ztk.test, the registered domains of the build's two
// back-end suffixes with every host under them, plus the names given to the first call.
struct TestCertificates {
  std::string caCertificatePem;
  std::string caCertificatePath;
  std::string serverCertificatePath;
  std::string serverKeyPath;

  // Throws std::runtime_error when `openssl` fails.
  static const TestCertificates& shared(const std::vector<std::string>& extraDnsNames = {});
};

}  // namespace ztk::backend
