#include "LocalBackend/SocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ztk::backend {

namespace {

// Listens on 127.0.0.1 at `port` (0: a free one, which `port` then holds).
int listenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  // A given port can be taken again at once after an earlier server on it has stopped, while
  // its connections linger in TIME_WAIT. A port that another socket listens on is refused
  // all the same (no SO_REUSEPORT, with which two listeners would share its connections).
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    throw listenFailure(port, error);
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SocketServer::SocketServer(Serve serve, std::uint16_t port) : serve_(std::move(serve)), port_(port) {
  listener_ = listenOnLoopback(port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

SocketServer::~SocketServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listener_);
  std::list<std::unique_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex_);
    // A socket is closed only after its thread is joined, so none of these is reused yet.
    for (const auto& connection : open_) ::shutdown(connection->socket, SHUT_RDWR);
    open.swap(open_);
  }
  for (auto& connection : open) {
    connection->thread.join();
    ::close(connection->socket);
  }
}

void SocketServer::reapServed() {
  for (auto it = open_.begin(); it != open_.end();) {
    if (!(*it)->served) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    ::close((*it)->socket);
    it = open_.erase(it);
  }
}

void SocketServer::acceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    std::lock_guard lock(mutex_);
    reapServed();
    auto connection = std::make_unique<Connection>();
    Connection* raw = connection.get();
    raw->socket = fd;
    raw->thread = std::thread([this, raw] {
      serve_(raw->socket);
      ::shutdown(raw->socket, SHUT_RDWR);
      raw->served = true;
    });
    open_.push_back(std::move(connection));
  }
}

std::string SocketServer::readRequestHead(int socket) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
    ssize_t n = ::recv(socket, buffer, std::min(sizeof(buffer), kMaxHeadBytes - head.size()), 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.front() == '\x16') break;  // a TLS handshake, not an HTTP head: take what came
  }
  return head;
}

bool SocketServer::writeAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int SocketServer::connectToLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawServer::RawServer(Behaviour behaviour, std::string reply, std::string repeat)
    : behaviour_(behaviour), reply_(std::move(reply)), repeat_(std::move(repeat)), server_([this](int socket) {
        SocketServer::readRequestHead(socket);
        ++seen_;
        switch (behaviour_) {
          case Behaviour::Reply:
            SocketServer::writeAll(socket, reply_);
            break;
          case Behaviour::CloseWithoutReply:
            break;
          case Behaviour::Endless:
            if (SocketServer::writeAll(socket, reply_) && !repeat_.empty()) {
              while (SocketServer::writeAll(socket, repeat_)) {
              }
            }
            ++ended_;
            break;
          case Behaviour::Stall: {
            // Holds the connection until the peer leaves or the server shuts it down.
            char byte;
            while (::recv(socket, &byte, 1, 0) > 0) {
            }
            break;
          }
        }
      }) {}

std::string RawServer::baseUrl(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}

ConnectProxy::ConnectProxy()
    : ConnectProxy([](const std::string&, std::uint16_t port) -> std::optional<std::uint16_t> { return port; }) {}

ConnectProxy::ConnectProxy(Route route, std::uint16_t listenPort)
    : route_(std::move(route)), server_([this](int client) { serve(client); }, listenPort) {}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve(int client) {
  std::string head = SocketServer::readRequestHead(client);
  const auto headEnd = head.find("\r\n\r\n");
  // "CONNECT host:port HTTP/1.1"
  if (head.rfind("CONNECT ", 0) != 0 || headEnd == std::string::npos) {
    SocketServer::writeAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const auto end = head.find_first_of(" \r", 8);
  const std::string target = head.substr(8, end - 8);
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  // "host:port" or "[v6 address]:port", with a port of digits only.
  const auto colon = target.rfind(':');
  std::string host = colon == std::string::npos ? std::string() : target.substr(0, colon);
  const std::string portText = colon == std::string::npos ? std::string() : target.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int port = 0;
  const bool digits = !portText.empty() && portText.size() <= 5 &&
                      std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); });
  if (digits) port = std::stoi(portText);
  std::optional<std::uint16_t> destination;
  if (!host.empty() && port > 0 && port < 65536) destination = route_(host, static_cast<std::uint16_t>(port));
  if (!destination || *destination == 0) {
    SocketServer::writeAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  int upstream = SocketServer::connectToLoopback(*destination);
  if (upstream < 0) {
    SocketServer::writeAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  SocketServer::writeAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  // What the client sent after the head already belongs to the tunnel.
  if (headEnd + 4 < head.size()) SocketServer::writeAll(upstream, head.substr(headEnd + 4));
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[16384];
  bool open = true;
  while (open && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2 && open; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        open = false;
        break;
      }
      SocketServer::writeAll(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)));
    }
  }
  ::shutdown(upstream, SHUT_RDWR);
  ::close(upstream);
}

std::runtime_error listenFailure(std::uint16_t port, int error) {
  return std::runtime_error((port == 0 ? std::string("cannot listen on a free port of 127.0.0.1")
                                       : "cannot listen on 127.0.0.1:" + std::to_string(port)) +
                            (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace ztk::backend
