// ztk-sandbox: the SDK's back-end on this machine, for a development build of a host. See
// usage() for what it serves and how a host reaches it.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "Sandbox/CaFile.h"
#include "Sandbox/Sandbox.h"

namespace {

void usage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "Usage: %s [--port PORT] [--sign-in-port PORT] [--legal-port PORT] [--ca-file FILE]\n"
               "       [--consents-answered]\n"
               "\n"
               "Serves ZandrelTetherKit's back-end on this machine, for a development build of a host\n"
               "application: both back-end APIs, the streaming services' sign-in site and the legal-document\n"
               "site, from the fixtures the SDK's tests use, on 127.0.0.1 only.\n"
               "\n"
               "  --port PORT          the HTTP proxy endpoint (default: a free port). It tunnels CONNECT for\n"
               "                       the back-end's host names to the sandbox's HTTPS back-end, whose\n"
               "                       certificates are signed by a test CA made at each start; it refuses\n"
               "                       every other target.\n"
               "  --sign-in-port PORT  the sign-in site, plain HTTP (default: a free port)\n"
               "  --legal-port PORT    the legal-document site, plain HTTP (default: a free port)\n"
               "  --ca-file FILE       where the test CA's certificate is written (default:\n"
               "                       ./ztk-sandbox-ca.pem); it is replaced at each start. While the sandbox\n"
               "                       runs it holds FILE.lock beside it, and a second sandbox given the same\n"
               "                       FILE refuses to start; FILE must be a regular file or not exist yet.\n"
               "  --consents-answered  start with every legal consent already accepted. Without it the\n"
               "                       required consents are pending, and the SDK ends content and search\n"
               "                       calls with error -40000 (user consent required) until the host has\n"
               "                       run requestUserConsent, whose consent screens need a shown host\n"
               "                       window (error -30000 without one). A host without a window (a\n"
               "                       command-line program, a test, CI) starts the sandbox with this option.\n"
               "  --help               this text\n"
               "\n"
               "Once each of its servers answers on 127.0.0.1, it prints the ports, the CA file and the test\n"
               "accounts (each under the service's name and id), then a line \"ready\", and serves until it\n"
               "is interrupted (Ctrl-C or SIGTERM). A server that does not answer (when the loopback\n"
               "interface is down, say) ends it with status 1 and a message naming the server, and so does a\n"
               "port that is in use (another sandbox, or any other program, listens on it), with a message\n"
               "naming the server and the port. The back-end starts afresh at each start.\n"
               "\n"
               "A host reaches it without a source change:\n"
               "  - its SDK configuration (the info dictionary entry \"ZandrelTetherKit\", or\n"
               "    ConnectOptions::extra()) holds \"ProxyHost\": \"127.0.0.1\" and \"ProxyPort\": PORT;\n"
               "  - it runs with SSL_CERT_FILE=FILE in its environment: the SDK's connections then trust the\n"
               "    certificates of that file besides the system's. Certificate checks stay on; nothing\n"
               "    trusts the sandbox's CA without that variable.\n"
               "The sign-in and legal pages are loaded by the SDK's web views straight from 127.0.0.1.\n",
               program);
}

std::optional<std::uint16_t> portArgument(const char* text) {
  unsigned value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  ztk::sandbox::Sandbox::Options options;
  std::filesystem::path caFile = "ztk-sandbox-ca.pem";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout, argv[0]);
      return 0;
    }
    std::uint16_t* port = arg == "--port"           ? &options.proxyPort
                          : arg == "--sign-in-port" ? &options.signInPort
                          : arg == "--legal-port"   ? &options.legalPort
                                                    : nullptr;
    if (port && i + 1 < argc) {
      auto value = portArgument(argv[++i]);
      if (!value) {
        std::fprintf(stderr, "%s: %s takes a port number (0 to 65535), not '%s'\n", argv[0], arg.c_str(), argv[i]);
        return 2;
      }
      *port = *value;
    } else if (arg == "--consents-answered") {
      options.consentsAnswered = true;
    } else if (arg == "--ca-file" && i + 1 < argc && argv[i + 1][0] != 0) {
      caFile = argv[++i];
    } else {
      std::fprintf(stderr, "%s: unknown or incomplete argument '%s'\n\n", argv[0], arg.c_str());
      usage(stderr, argv[0]);
      return 2;
    }
  }
  // Each line as it is printed, also into a pipe: a script waits for "ready".
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Every thread the servers start inherits this mask, so the signals reach sigwait() below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    // The CA file is held first: a second sandbox told the same file stops here, before its
    // servers (which may have been given the first one's ports too) start.
    const ztk::sandbox::CaFile ca(caFile);
    ztk::sandbox::Sandbox sandbox(options);
    ca.write(sandbox.caCertificatePem());
    // "ready" means a host can reach every server; a server can listen and be out of reach.
    if (const auto problems = sandbox.serversNotAnswering(); !problems.empty()) {
      std::fprintf(stderr, "%s: not ready: these servers do not answer on 127.0.0.1, so no host could reach them:\n",
                   argv[0]);
      for (const auto& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
      std::fprintf(stderr,
                   "Is the loopback interface up (\"ip link show lo\"; as root, \"ip link set lo up\" brings it "
                   "up)? Or does a firewall drop connections to 127.0.0.1?\n");
      return 1;
    }
    std::error_code ec;
    const auto caPath = std::filesystem::absolute(caFile, ec);
    std::printf("ZandrelTetherKit sandbox back-end\n");
    std::printf("proxy: 127.0.0.1:%u\n", sandbox.proxyPort());
    std::printf("ca-file: %s\n", (ec ? caFile : caPath).c_str());
    std::printf("sign-in site: %s\n", sandbox.signInUrl().c_str());
    std::printf("legal documents: %s\n", sandbox.legalDocumentsUrl().c_str());
    std::printf("legal consents: %s\n", options.consentsAnswered
                                            ? "answered (all accepted at start)"
                                            : "required ones pending (content and search need requestUserConsent)");
    std::printf("back-end hosts (HTTPS on 127.0.0.1:%u, through the proxy):", sandbox.backendPort());
    for (const auto& host : ztk::sandbox::Sandbox::hostNames()) std::printf(" %s", host.c_str());
    std::printf("\ntest accounts:\n");
    for (const auto& line : sandbox.testAccounts()) std::printf("  %s\n", line.c_str());
    std::printf("a host uses it with \"ProxyHost\": \"127.0.0.1\", \"ProxyPort\": %u and SSL_CERT_FILE=%s\n",
                sandbox.proxyPort(), (ec ? caFile : caPath).c_str());
    std::printf("ready\n");
    int received = 0;
    sigwait(&stop, &received);
    std::printf("stopping (%s)\n", strsignal(received));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
