#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LocalBackend/ConsentPage.h"
#include "LocalBackend/LocalBackend.h"
#include "LocalBackend/SignInPage.h"
#include "LocalBackend/SocketServer.h"

namespace ztk::sandbox {

// The back-end a host developer runs beside a development build of the host: the local
// back-end's two APIs over its fixtures, the streaming services' sign-in site and the
// legal-document site, all on 127.0.0.1.
//
// The SDK reaches the back-end's host names through an HTTP proxy endpoint (its "ProxyHost"
// and "ProxyPort" configuration): the proxy tunnels CONNECT for those names, on port 443,
// to the local back-end's HTTPS server, whose certificate for them is signed by a test CA
// made at start (caCertificatePem()); any other target is refused, so the sandbox is never
// an open proxy. The web views load the two sites directly over plain HTTP on loopback: the
// SDK's web views take no proxy and check TLS against the system's store, which a
// development CA must not be added to, and the fixture answers name the sites' URLs.
//
// The fixtures are served as the tests have them, with the sites' URLs in the answers that
// name pages, and with what a whole walk through the SDK needs besides: an adult profile
// behind a PIN for Streamflix, the categories its personal folders are filed under, and those
// folders for each adult profile. Images are painted pictures with their identifier written
// on them. Thread-safe; every server answers on its own threads from construction until
// destruction.
class Sandbox {
 public:
  struct Options {
    std::uint16_t proxyPort = 0;   // 0: a free port
    std::uint16_t signInPort = 0;  // 0: a free port
    std::uint16_t legalPort = 0;   // 0: a free port
    // Starts with every legal consent already accepted, as after the user's consent
    // screens: content and search then answer a host that cannot show those screens (no
    // window: a command-line host, a test, CI). Otherwise the required consents are pending.
    bool consentsAnswered = false;
  };

  // Streamflix's profile behind a PIN, and that PIN.
  static constexpr const char* kPinProfileName = "Theo";
  static constexpr const char* kPinProfilePin = "2468";

  // Throws std::runtime_error when a port cannot be had (one that a running server listens
  // on, this sandbox's or not, is refused; the message names the server and the port) or the
  // test CA cannot be made.
  explicit Sandbox(Options options);
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::uint16_t proxyPort() const { return proxy_.port(); }
  std::uint16_t backendPort() const { return backend_.port(); }
  std::string signInUrl() const { return signIn_.signInUrl(); }
  // The base of the legal documents' URLs, ending in "/legal/".
  std::string legalDocumentsUrl() const;
  // The PEM text of the CA that signed the back-end's certificate.
  const std::string& caCertificatePem() const { return backend_.server().caCertificatePem(); }
  // The host names the proxy tunnels (port 443 only).
  static std::vector<std::string> hostNames() { return backend::LocalBackend::hostNames(); }

  // The accounts a user can sign in with, one line each, under the service's name as the
  // SDK shows it and its id ("Streamflix (flix): anna@example.test / harbour-1; profiles
  // ..."). They are the fixtures' test accounts, never real ones.
  std::vector<std::string> testAccounts() const;

  // Asks each server what a host would, on 127.0.0.1: the back-end over HTTPS through the
  // proxy endpoint (trusting only the test CA), and both sites over HTTP. One line for each
  // that does not answer, saying what went wrong; none when all of them answer. A server
  // can listen and still be out of reach, when the loopback interface is down. Blocks for
  // at most some ten seconds per server; its requests are recorded as any others.
  std::vector<std::string> serversNotAnswering();

  backend::LocalBackend& backend() { return backend_; }
  backend::SignInPage& signInSite() { return signIn_; }
  backend::ConsentPage& legalSite() { return legal_; }
  std::vector<std::string> proxyTargets() const { return proxy_.targets(); }

 private:
  void addWalkThroughData();

  backend::LocalBackend backend_;
  backend::SignInPage signIn_;
  backend::ConsentPage legal_;
  backend::ConnectProxy proxy_;
};

}  // namespace ztk::sandbox
