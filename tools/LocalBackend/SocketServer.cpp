#include "LocalBackend/SocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ztk::backend {

namespace {

int listenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int connectToLoopback(std::uint16_t port) {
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

}  // namespace

SocketServer::SocketServer(Serve serve) : serve_(std::move(serve)) {
  listener_ = listenOnLoopback(port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

SocketServer::~SocketServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  for (int fd : sockets_) ::close(fd);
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
    sockets_.push_back(fd);
    threads_.emplace_back([this, fd] {
      serve_(fd);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

std::string SocketServer::readRequestHead(int socket) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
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

ConnectProxy::ConnectProxy() : server_([this](int client) { serve(client); }) {}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve(int client) {
  std::string head = SocketServer::readRequestHead(client);
  // "CONNECT host:port HTTP/1.1"
  if (head.rfind("CONNECT ", 0) != 0) {
    SocketServer::writeAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  auto end = head.find(' ', 8);
  std::string target = head.substr(8, end - 8);
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  auto colon = target.rfind(':');
  int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
  // Every tunnel ends on this machine, whatever host the client named.
  int upstream = port > 0 && port < 65536 ? connectToLoopback(static_cast<std::uint16_t>(port)) : -1;
  if (upstream < 0) {
    SocketServer::writeAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  SocketServer::writeAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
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

}  // namespace ztk::backend
