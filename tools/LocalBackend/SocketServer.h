#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ztk::backend {

// A TCP listener on 127.0.0.1 that runs `serve` on a thread of its own for each accepted
// connection. A connection whose serve() has returned is closed and its thread joined when
// the next one arrives, so a long-running server holds only the connections still open.
// Destruction stops accepting, shuts every open connection down (so that a blocked serve()
// returns) and joins all threads.
class SocketServer {
 public:
  using Serve = std::function<void(int socket)>;

  // Listens on `port` (0: a free one); throws std::runtime_error, naming the port and the
  // reason, when it cannot, as when another socket listens on it.
  explicit SocketServer(Serve serve, std::uint16_t port = 0);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

  // Reads from `socket` until an empty line ends the request head; returns what was read
  // (the head and any bytes after it), or what came before the peer closed. A TLS client's
  // first bytes count as a whole head. At most kMaxHeadBytes are read.
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static std::string readRequestHead(int socket);
  // False once the peer is gone.
  static bool writeAll(int socket, const std::string& bytes);
  // A new connection to 127.0.0.1:`port` that the caller closes; -1 when none can be made.
  static int connectToLoopback(std::uint16_t port);

 private:
  struct Connection {
    int socket = -1;
    std::thread thread;
    std::atomic<bool> served{false};
  };
  void acceptLoop();
  // Joins and closes the connections whose serve() has returned. Holds mutex_.
  void reapServed();

  Serve serve_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> open_;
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

// A tiny HTTP proxy that serves CONNECT only: it opens the tunnel to a port on 127.0.0.1
// that its route chooses for the named host and port, and relays bytes both ways. A target
// the route refuses is answered 403, a request that is not CONNECT 405. It records each
// CONNECT target ("host:port" as sent).
class ConnectProxy {
 public:
  // Where a tunnel to `host` (in lower case, without brackets) and `port` ends on this
  // machine; none refuses it. Called on the connection's thread.
  using Route = std::function<std::optional<std::uint16_t>(const std::string& host, std::uint16_t port)>;

  // Every tunnel ends at the port it names, on 127.0.0.1, whatever host it names.
  ConnectProxy();
  // Listens on `listenPort` (0: a free one).
  explicit ConnectProxy(Route route, std::uint16_t listenPort = 0);
  std::uint16_t port() const { return server_.port(); }
  std::vector<std::string> targets() const;

 private:
  void serve(int client);
  Route route_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  SocketServer server_;
};

// Why a server could not listen on 127.0.0.1 at `port` (0: a free one): the port, and the
// system's reason when `error` (an errno value) is not 0.
std::runtime_error listenFailure(std::uint16_t port, int error);

}  // namespace ztk::backend
