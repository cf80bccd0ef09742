#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ztk::backend {

// A TCP listener on 127.0.0.1 that runs `serve` on a thread of its own for each accepted
// connection. Destruction stops accepting, shuts every open connection down (so that a
// blocked serve() returns) and joins all threads.
class SocketServer {
 public:
  using Serve = std::function<void(int socket)>;

  explicit SocketServer(Serve serve);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

  // Reads from `socket` until an empty line ends the request head; returns the head, or what
  // came before the peer closed. A TLS client's first bytes count as a whole head.
  static std::string readRequestHead(int socket);
  // False once the peer is gone.
  static bool writeAll(int socket, const std::string& bytes);

 private:
  void acceptLoop();

  Serve serve_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<int> sockets_;
};

// A server that answers raw bytes: for tests of peers that close, stall, talk nonsense or
// never stop talking. Each connection: read the request head, then act. Endless writes
// `reply` and then `repeat` over and over until the client hangs up. `requestsSeen()`
// counts heads read, `streamsEnded()` the endless answers whose client hung up.
class RawServer {
 public:
  enum class Behaviour { Reply, CloseWithoutReply, Stall, Endless };
  RawServer(Behaviour behaviour, std::string reply = {}, std::string repeat = {});
  std::uint16_t port() const { return server_.port(); }
  int requestsSeen() const { return seen_.load(); }
  int streamsEnded() const { return ended_.load(); }
  std::string baseUrl(const char* scheme = "http") const;

 private:
  Behaviour behaviour_;
  std::string reply_;
  std::string repeat_;
  std::atomic<int> seen_{0};
  std::atomic<int> ended_{0};
  SocketServer server_;
};

// A tiny HTTP proxy that serves CONNECT only: it opens the tunnel to the named host and
// port on 127.0.0.1 and relays bytes both ways. It records each CONNECT target.
class ConnectProxy {
 public:
  ConnectProxy();
  std::uint16_t port() const { return server_.port(); }
  std::vector<std::string> targets() const;

 private:
  void serve(int client);
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  SocketServer server_;
};

}  // namespace ztk::backend
