// A process that exits while TLS transfers run ends normally, however busy the machine: the
// engine is out of libcurl for good before the TLS library's exit handler frees what a
// transfer uses. The exiting processes are this program run again as children (see the
// hook below), several at once beside busy loops. Each child has answers streaming in and
// exits while a burst of new connections is in its TLS set-up, the longest work libcurl
// does at once (each set-up loads the trusted CAs): the peer tells the child, on a channel
// of its own, when the first of them has reached it.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LocalBackend/SocketServer.h"
#include "LocalBackend/TestCertificates.h"
#include "Platform/Net/UrlSession.h"
#include "support/Loopback.h"
#include "support/MainQueuePump.h"

extern char** environ;

namespace ztk::platform {
namespace {

constexpr const char* kPortVariable = "ZTK_EXIT_CHILD_PORT";
constexpr const char* kControlVariable = "ZTK_EXIT_CHILD_CONTROL";
constexpr const char* kCaVariable = "ZTK_EXIT_CHILD_CA";
constexpr const char* kIdVariable = "ZTK_EXIT_CHILD_ID";
// Set: the child exits while a completion on the engine's thread never returns.
constexpr const char* kHeldVariable = "ZTK_EXIT_CHILD_HELD";
constexpr int kStreams = 2;
// Enough set-ups that, one after the other, they outlast any bounded wait at exit.
constexpr int kBurst = 32;
constexpr auto kPeerPatience = std::chrono::seconds(60);

// A stream's host and a burst's host name the child, so that the peer tells their TLS
// hellos apart (the test certificate covers every name under ztk.test).
std::string streamHost(const std::string& id) { return "s" + id + ".ztk.test"; }
std::string burstHost(const std::string& id) { return "b" + id + ".ztk.test"; }

using ztk::test::connectToLoopback;

// The child: streams whose answers have begun, then the burst; it exits as soon as the peer
// says the burst's first TLS hello has come.
[[noreturn]] void exitDuringTransfers(const std::string& id) {
  const auto port = static_cast<std::uint16_t>(std::atoi(std::getenv(kPortVariable)));
  UrlSessionConfiguration configuration;
  configuration.testHooks.extraTrustedCaPem = std::getenv(kCaVariable);
  configuration.testHooks.resolverOverrides = {{streamHost(id), 443, port}, {burstHost(id), 443, port}};
  static UrlSession* session = new UrlSession(configuration);
  static std::vector<UrlSessionDataTaskPtr> tasks;
  auto start = [](const std::string& url, DataTaskCompletion completion) {
    tasks.push_back(session->dataTask(UrlRequest(*Url::parse(url)), std::move(completion)));
    tasks.back()->resume();
  };

  const int control = connectToLoopback(static_cast<std::uint16_t>(std::atoi(std::getenv(kControlVariable))));
  const std::string line = id + "\n";
  if (control < 0 || ::send(control, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    std::_Exit(4);
  }
  for (int i = 0; i < kStreams; ++i) start("https://" + streamHost(id) + "/stream/" + id, nullptr);
  // The peer answers this once every stream of the child is under way.
  std::atomic<bool> ready{false};
  start("https://" + streamHost(id) + "/ready/" + id, [&ready](std::optional<Bytes> body, auto&&...) {
    if (body == Bytes("ready")) ready = true;
  });
  if (!ztk::test::pumpUntil([&] { return ready.load(); }, kPeerPatience)) std::_Exit(3);
  for (int i = 0; i < kBurst; ++i) start("https://" + burstHost(id) + "/burst", nullptr);
  char byte = 0;
  if (::recv(control, &byte, 1, 0) != 1) std::_Exit(5);
  std::exit(0);
}

// The child: a completion delivered on the engine's thread that never returns, and an exit
// meanwhile, which must not wait for it.
[[noreturn]] void exitWhileACompletionHangs(const std::string& id) {
  UrlSessionConfiguration configuration;
  configuration.testHooks.extraTrustedCaPem = std::getenv(kCaVariable);
  configuration.testHooks.resolverOverrides = {
      {streamHost(id), 443, static_cast<std::uint16_t>(std::atoi(std::getenv(kPortVariable)))}};
  configuration.deliverOnEngineThread = true;
  static UrlSession* session = new UrlSession(configuration);
  static std::atomic<bool> entered{false};
  session
      ->dataTask(UrlRequest(*Url::parse("https://" + streamHost(id) + "/now/" + id)),
                 [](auto&&...) {
                   entered = true;
                   std::mutex never;
                   std::condition_variable forever;
                   std::unique_lock lock(never);
                   for (;;) forever.wait(lock);
                 })
      ->resume();
  if (!ztk::test::pumpUntil([] { return entered.load(); }, kPeerPatience)) std::_Exit(3);
  std::exit(0);
}

// Runs before main() in the child only.
const bool childHook = [] {
  const char* id = std::getenv(kIdVariable);
  if (id && std::getenv(kPortVariable) && std::getenv(kControlVariable) && std::getenv(kCaVariable)) {
    if (std::getenv(kHeldVariable)) exitWhileACompletionHangs(id);
    exitDuringTransfers(id);
  }
  return false;
}();

// The children's TLS peer and their control channel. Streams get the head of an answer and
// its first part, then nothing until the child goes; "/ready/<id>" is answered once the
// child's streams are under way; the control channel of a child gets a byte once the first
// TLS hello of its burst has come.
class ExitPeer {
 public:
  ExitPeer()
      : context_(makeContext(), &SSL_CTX_free),
        tls_([this](int socket) { serveTls(socket); }),
        control_([this](int socket) { serveControl(socket); }) {
    // A child that has gone closes its connections: an answer written to one of them must
    // fail, not end this process (OpenSSL writes to the socket without MSG_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
  }
  // Ends the waits of connections still open; the servers then shut those down.
  ~ExitPeer() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }

  std::uint16_t port() const { return tls_.port(); }
  std::uint16_t controlPort() const { return control_.port(); }

 private:
  SSL_CTX* makeContext() {
    const auto& certificates = backend::TestCertificates::shared();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificates.serverCertificatePath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificates.serverKeyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the exit test's peer cannot load its certificate");
    }
    SSL_CTX_set_tlsext_servername_callback(context, &ExitPeer::onHello);
    SSL_CTX_set_tlsext_servername_arg(context, this);
    return context;
  }

  static int onHello(SSL* ssl, int*, void* self) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::string host = name ? name : "";
    if (host.size() > 1 && host.front() == 'b') static_cast<ExitPeer*>(self)->note(host.substr(1, host.find('.') - 1));
    return SSL_TLSEXT_ERR_OK;
  }

  void note(const std::string& burstOf) {
    std::lock_guard lock(mutex_);
    bursting_[burstOf] = true;
    changed_.notify_all();
  }

  void serveTls(int socket) {
    SSL* ssl = SSL_new(context_.get());
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) answer(ssl);
    SSL_free(ssl);
  }

  static bool write(SSL* ssl, const std::string& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }

  void answer(SSL* ssl) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buffer, sizeof(buffer));
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /<kind>/<id> HTTP/1.1"
    const auto pathStart = head.find(' ') + 1;
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
    const std::string kind = path.substr(1, path.find('/', 1) - 1);
    const std::string id = path.substr(path.rfind('/') + 1);
    if (kind == "now") {
      write(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnow");
      return;
    }
    if (kind == "ready") {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kPeerPatience, [&] { return closing_ || streaming_[id] == kStreams; });
      lock.unlock();
      write(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nready");
      return;
    }
    if (!write(ssl, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n")) return;
    if (kind == "stream") {
      std::lock_guard lock(mutex_);
      ++streaming_[id];
      changed_.notify_all();
    }
    // The rest never comes: the connection is held until the child has gone.
    while (SSL_read(ssl, buffer, sizeof(buffer)) > 0) {
    }
  }

  void serveControl(int socket) {
    std::string id;
    char c = 0;
    while (::recv(socket, &c, 1, 0) == 1 && c != '\n') id += c;
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, kPeerPatience, [&] { return closing_ || bursting_[id]; }) && !closing_) {
      lock.unlock();
      ::send(socket, "x", 1, MSG_NOSIGNAL);
    }
  }

  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  std::map<std::string, int> streaming_;
  std::map<std::string, bool> bursting_;
  backend::SocketServer tls_;
  backend::SocketServer control_;
};

// Threads that keep the processors busy until destroyed.
class BusyLoops {
 public:
  explicit BusyLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Children of this program, run against one peer.
class ExitingChildren {
 public:
  // Starts a child named `id`; `held` picks the child that exits while a completion hangs.
  pid_t spawn(int id, bool held = false) {
    const std::string idSetting = std::string(kIdVariable) + "=" + std::to_string(id);
    const std::string heldSetting = std::string(kHeldVariable) + "=1";
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const std::string* setting : {&portSetting_, &controlSetting_, &caSetting_, &idSetting}) {
      environment.push_back(const_cast<char*>(setting->c_str()));
    }
    if (held) environment.push_back(const_cast<char*>(heldSetting.c_str()));
    environment.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=-*";
    char* arguments[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    return posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environment.data()) == 0 ? child : -1;
  }

  // Waits for the child's end, a bounded time (a child still running then is killed), and
  // checks that it exited normally with status 0.
  static void expectCleanExit(pid_t child, const std::string& label) {
    ASSERT_GT(child, 0) << label << ": not started";
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool done = handle >= 0 && ::poll(&ended, 1, 45000) == 1;
    if (handle >= 0) ::close(handle);
    if (!done) ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child) << label;
    ASSERT_TRUE(done) << label << ": did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << label << ": ended by "
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit code " + std::to_string(WEXITSTATUS(status)));
  }

 private:
  ExitPeer peer_;
  const std::string portSetting_ = std::string(kPortVariable) + "=" + std::to_string(peer_.port());
  const std::string controlSetting_ = std::string(kControlVariable) + "=" + std::to_string(peer_.controlPort());
  const std::string caSetting_ = std::string(kCaVariable) + "=" + backend::TestCertificates::shared().caCertificatePem;
};

TEST(ExitDuringTransfer, TheProcessEndsNormally) {
  // A round of children at once; rounds until enough have run or the time is spent, so that
  // a slow machine (two processors, sanitizers) stays well inside the test's time-out.
  constexpr int kChildrenAtOnce = 3, kRounds = 3;
  constexpr auto kTimeForRounds = std::chrono::seconds(20);
  ExitingChildren children;
  BusyLoops busy(std::max(1u, std::thread::hardware_concurrency() / 2));
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds && (round == 0 || std::chrono::steady_clock::now() - start < kTimeForRounds);
       ++round) {
    std::vector<pid_t> running;
    for (int c = 0; c < kChildrenAtOnce; ++c) running.push_back(children.spawn(round * kChildrenAtOnce + c));
    for (pid_t child : running) ExitingChildren::expectCleanExit(child, "a child of round " + std::to_string(round));
  }
}

// The exit does not wait for the engine's thread while that runs code outside the engine.
TEST(ExitDuringTransfer, ACompletionThatNeverReturnsDoesNotHoldTheExit) {
  ExitingChildren children;
  ExitingChildren::expectCleanExit(children.spawn(0, true), "the child");
}

}  // namespace
}  // namespace ztk::platform
