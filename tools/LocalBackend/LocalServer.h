#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ztk::backend {

// A request as the server saw it. Header names are kept in lower case.
struct RecordedRequest {
  std::string method;
  std::string path;     // percent-decoded
  std::string rawPath;  // as sent, before any decoding
  std::string query;    // without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;
  // The client's port: requests that share it came over one connection.
  int remotePort = -1;

  // The first value of a header (name in any case), or "" when it is missing.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

// What a scripted route answers.
struct ScriptedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // repeated names allowed
  std::string body;
  std::string contentType = "text/plain";
};

// An HTTP server on 127.0.0.1 (HTTPS by default, with the test certificate) that answers
// scripted routes and records every request it receives. It runs on its own threads from
// start() until it is destroyed. A request to an unscripted route answers 404.
class LocalServer {
 public:
  using Route = std::function<ScriptedAnswer(const RecordedRequest&)>;

  struct Options {
    bool tls = true;
    // The port start() binds; 0: a free one.
    std::uint16_t port = 0;
  };

  explicit LocalServer(Options options);
  LocalServer() : LocalServer(Options{}) {}
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Answers every method on `path` (exact match, without the query).
  void route(const std::string& path, Route route);
  // Answers every request that no route matches (instead of 404).
  void fallback(Route route);
  // Binds the port of the options (or a free one) and starts serving; throws
  // std::runtime_error, naming the port, when it cannot, as when another socket listens on
  // it.
  void start();

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http), without a trailing slash.
  std::string baseUrl() const;
  // The PEM text of the CA that signed the server certificate.
  const std::string& caCertificatePem() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  bool tls_;
  std::uint16_t requestedPort_;
};

// gzip-compresses `text`, for routes that answer with "Content-Encoding: gzip".
std::string gzipCompress(const std::string& text);

// A gzip stream of zeros that never ends: `start` (the gzip header and a first block),
// then `block` repeated without end, each decoding to a further `zerosPerBlock` zeros.
struct EndlessGzip {
  std::string start;
  std::string block;
  std::size_t zerosPerBlock = 0;
};
EndlessGzip endlessGzipZeros();

}  // namespace ztk::backend
