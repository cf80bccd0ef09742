#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalBackend/LocalServer.h"
#include "support/Loopback.h"

namespace ztk::backend {
namespace {

// One plain HTTP/1.1 request on a connection of its own; gives what came back.
std::string getOverOwnConnection(std::uint16_t port, const std::string& path) {
  const int fd = ztk::test::connectToLoopback(port);
  if (fd < 0) return "no connection";
  std::string answer;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return answer;
}

TEST(LocalServerTest, ServesEveryConnectionItsClientsHoldOpenAtOnce) {
  constexpr int kClients = 12;
  std::mutex mutex;
  std::condition_variable arrivedChanged;
  int arrived = 0;
  LocalServer server(LocalServer::Options{.tls = false});
  // Each answer waits until every client's request has arrived: a server that ran fewer
  // connections at once than its clients hold open would never see them all.
  server.route("/all", [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    arrivedChanged.notify_all();
    bool all = arrivedChanged.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == kClients; });
    return ScriptedAnswer{all ? 200 : 503, {}, all ? "all" : "some"};
  });
  server.start();

  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { answers[std::size_t(i)] = getOverOwnConnection(server.port(), "/all"); });
  }
  for (auto& client : clients) client.join();
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_TRUE(answer.ends_with("all")) << answer;
  }
  // The same server serves the next connections after those have ended.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getOverOwnConnection(server.port(), "/missing").rfind("HTTP/1.1 404", 0), 0u);
}

}  // namespace
}  // namespace ztk::backend
