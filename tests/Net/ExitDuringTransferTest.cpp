// A process that exits while TLS transfers are running ends normally: the engine has left
// libcurl before the TLS library's exit handler frees what a running transfer uses. The
// exiting process is this program run again as a child (see the static hook below). Each
// run is a race that the fault only sometimes loses, so the child is run twenty times.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LocalBackend/LocalServer.h"
#include "Platform/Net/UrlSession.h"
#include "support/MainQueuePump.h"

extern char** environ;

namespace ztk::platform {
namespace {

constexpr const char* kPortVariable = "ZTK_EXIT_CHILD_PORT";
constexpr const char* kCaVariable = "ZTK_EXIT_CHILD_CA";
constexpr int kLargeTransfers = 12;

// The child: several large downloads and one small one; it exits as soon as the small one
// has arrived, while the large ones are still in their TLS exchanges.
[[noreturn]] void exitDuringTransfers(const char* port, const char* ca) {
  UrlSessionConfiguration configuration;
  configuration.testHooks.extraTrustedCaPem = ca;
  configuration.testHooks.resolverOverrides = {{"a.ztk.test", 443, static_cast<std::uint16_t>(std::atoi(port))}};
  configuration.maximumAnswerSize = std::size_t{16} << 20;
  static UrlSession* session = new UrlSession(configuration);
  std::vector<UrlSessionDataTaskPtr> tasks;
  bool smallArrived = false;
  for (int i = 0; i <= kLargeTransfers; ++i) {
    UrlRequest request(*Url::parse(i == 0 ? "https://a.ztk.test/small" : "https://a.ztk.test/large"));
    tasks.push_back(session->dataTask(std::move(request), [i, &smallArrived](auto&&...) {
      if (i == 0) MainQueue::shared().post([&smallArrived] { smallArrived = true; });
    }));
    tasks.back()->resume();
  }
  const bool arrived = ztk::test::pumpUntil([&] { return smallArrived; }, std::chrono::seconds(30));
  std::exit(arrived ? 0 : 3);
}

// Runs before main() in the child only.
const bool childHook = [] {
  const char* port = std::getenv(kPortVariable);
  const char* ca = std::getenv(kCaVariable);
  if (port && ca) exitDuringTransfers(port, ca);
  return false;
}();

TEST(ExitDuringTransfer, TheProcessEndsNormally) {
  // Outlives the server, which may still answer a child that has gone.
  const std::string large(std::size_t{1} << 20, 'x');
  backend::LocalServer server;
  server.route("/small", [](const backend::RecordedRequest&) { return backend::ScriptedAnswer{200, {}, "small"}; });
  server.route("/large", [&large](const backend::RecordedRequest&) { return backend::ScriptedAnswer{200, {}, large}; });
  server.start();

  const std::string portSetting = std::string(kPortVariable) + "=" + std::to_string(server.port());
  const std::string caSetting = std::string(kCaVariable) + "=" + server.caCertificatePem();
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  environment.push_back(const_cast<char*>(portSetting.c_str()));
  environment.push_back(const_cast<char*>(caSetting.c_str()));
  environment.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=-*";
  char* arguments[] = {self.data(), filter.data(), nullptr};

  for (int run = 0; run < 20; ++run) {
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

}  // namespace
}  // namespace ztk::platform
