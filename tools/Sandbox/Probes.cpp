#include "Sandbox/Probes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace ztk::sandbox {

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;

std::string systemError(const char* step, int error) {
  // A time-out of the socket's own bounds shows as EAGAIN, or EINPROGRESS for connect().
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS) return std::string(step) + ": no answer in time";
  return std::string(step) + ": " + std::strerror(error);
}

// A TCP connection to 127.0.0.1, closed with the object; every send, receive and the
// connect itself wait at most the time-out.
class Connection {
 public:
  Connection(std::uint16_t port, std::chrono::milliseconds timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      error_ = systemError("socket", errno);
      return;
    }
    const auto ms = timeout.count();
    const timeval bound{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      error_ = systemError("connect", errno);
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // What went wrong so far; "" while all is well.
  const std::string& error() const { return error_; }

  bool send(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = systemError("send", errno);
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }

  // Some bytes into `buffer`; 0 when the peer has closed, -1 on failure (error() says why).
  ssize_t receive(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = systemError("receive", errno);
      return n;
    }
  }

  // Reads up to the end of an answer's head (a bounded amount); "" after error() is set.
  std::string head(const std::function<ssize_t(char*, std::size_t)>& read) {
    std::string text;
    char buffer[4096];
    while (text.find("\r\n\r\n") == std::string::npos) {
      if (text.size() >= kMaxHeadBytes) {
        error_ = "the answer's head does not end";
        return {};
      }
      const ssize_t n = read(buffer, std::min(sizeof buffer, kMaxHeadBytes - text.size()));
      if (n == 0 && error_.empty()) error_ = text.empty() ? "closed without an answer" : "closed within the answer";
      if (n <= 0) return {};
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  void fail(std::string error) { error_ = std::move(error); }

 private:
  int fd_ = -1;
  std::string error_;
};

// "" for a head whose status line says 200, else what it says.
std::string statusProblem(const std::string& head) {
  if (head.starts_with("HTTP/1.1 200 ") || head.starts_with("HTTP/1.0 200 ")) return {};
  return "answered " + head.substr(0, std::min(head.find("\r\n"), std::size_t{80}));
}

std::string request(const std::string& host, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::string tlsError(const char* step) {
  char text[256] = "";
  const unsigned long code = ERR_get_error();
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(step) + ": " + (code != 0 ? text : "failed");
}

// A TLS client over a connection, through memory BIOs: every byte goes through the
// connection's own bounded, signal-free send and receive.
class TlsClient {
 public:
  TlsClient(Connection& connection, const std::string& host, const std::string& caPem) : connection_(connection) {
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) {
      connection_.fail(tlsError("TLS set-up"));
      return;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())),
                                                  &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> ca(
        pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    if (!ca || X509_STORE_add_cert(SSL_CTX_get_cert_store(context_.get()), ca.get()) != 1) {
      connection_.fail(tlsError("the CA certificate"));
      return;
    }
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl_ || !in || !out) {
      BIO_free(in);
      BIO_free(out);
      connection_.fail(tlsError("TLS set-up"));
      return;
    }
    SSL_set_bio(ssl_.get(), in, out);
    in_ = in;
    out_ = out;
    SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
    SSL_set1_host(ssl_.get(), host.c_str());
    SSL_set_connect_state(ssl_.get());
  }

  bool handshake() {
    if (!connection_.error().empty()) return false;
    if (run([this] { return SSL_do_handshake(ssl_.get()); }) > 0) return true;
    const long verified = SSL_get_verify_result(ssl_.get());
    if (verified != X509_V_OK) {
      connection_.fail(std::string("TLS: the certificate is not trusted: ") + X509_verify_cert_error_string(verified));
    }
    return false;
  }
  bool send(const std::string& bytes) {
    return run([&] { return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())); }) > 0;
  }
  ssize_t receive(char* buffer, std::size_t size) {
    return run([&] { return SSL_read(ssl_.get(), buffer, static_cast<int>(size)); });
  }

 private:
  // Runs one TLS step until it is done, moving its bytes: > 0 done, 0 closed, -1 failed.
  int run(const std::function<int()>& step) {
    for (;;) {
      const int result = step();
      char buffer[16384];
      for (int n; (n = BIO_read(out_, buffer, sizeof buffer)) > 0;) {
        if (!connection_.send(buffer, static_cast<std::size_t>(n))) return -1;
      }
      if (result > 0) return result;
      const int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error != SSL_ERROR_WANT_READ) {
        if (connection_.error().empty()) connection_.fail(tlsError("TLS"));
        return -1;
      }
      const ssize_t n = connection_.receive(buffer, sizeof buffer);
      if (n == 0) return 0;
      if (n < 0) return -1;
      BIO_write(in_, buffer, static_cast<int>(n));
    }
  }

  Connection& connection_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, &SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, &SSL_free};
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
};

}  // namespace

std::string probeHttp(std::uint16_t port, const std::string& path, std::chrono::milliseconds timeout) {
  Connection connection(port, timeout);
  if (!connection.error().empty() || !connection.send(request("127.0.0.1:" + std::to_string(port), path))) {
    return connection.error();
  }
  const std::string head =
      connection.head([&](char* buffer, std::size_t size) { return connection.receive(buffer, size); });
  return head.empty() ? connection.error() : statusProblem(head);
}

std::string probeHttpsThroughProxy(std::uint16_t proxyPort, const std::string& host, const std::string& path,
                                   const std::string& caPem, std::chrono::milliseconds timeout) {
  Connection connection(proxyPort, timeout);
  const std::string target = host + ":443";
  if (!connection.error().empty() ||
      !connection.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n")) {
    return connection.error();
  }
  // The proxy sends nothing after its head until the client speaks, so this reads no byte
  // of the tunnel.
  const std::string tunnel =
      connection.head([&](char* buffer, std::size_t size) { return connection.receive(buffer, size); });
  if (tunnel.empty()) return "the proxy: " + connection.error();
  if (auto problem = statusProblem(tunnel); !problem.empty()) return "the proxy " + problem;

  TlsClient tls(connection, host, caPem);
  if (!tls.handshake() || !tls.send(request(host, path))) return connection.error();
  const std::string head = connection.head([&](char* buffer, std::size_t size) { return tls.receive(buffer, size); });
  if (head.empty()) return connection.error().empty() ? "closed without an answer" : connection.error();
  return statusProblem(head);
}

}  // namespace ztk::sandbox
