// A GTK application sets GTK up itself before it first asks for the SDK; the SDK's own GTK
// set-up must then leave GTK alone, with nothing on the host's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Store/TempDirectory.h"
#include "ZandrelTetherKit/Connect.h"

extern char** environ;

namespace ztk::test {
namespace {

constexpr const char* kHostProcessVariable = "ZTK_TEST_GTK_HOST_PROCESS";
constexpr const char* kReachedLine = "the SDK has set GTK up";

// The host's own process, started by the test below: GTK first, then the SDK, whose first use
// of GTK follows. Skipped when run on its own.
TEST(GtkHost, HostProcess) {
  if (!std::getenv(kHostProcessVariable)) GTEST_SKIP() << "run in a process of its own by the test below";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  Connect::shared();
  ASSERT_TRUE(platform::GtkRuntime::available());
  std::fprintf(stderr, "%s\n", kReachedLine);
}

// Runs this program's HostProcess test in a process of its own, with its own home folders
// and no session bus, and gives what it wrote to its standard error and its exit status.
std::pair<std::string, int> runHostProcess(const TempDirectory& home) {
  auto replaced = [](const std::string& entry) {
    for (const char* name : {"HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS=", "G_DEBUG=", kHostProcessVariable}) {
      if (entry.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) variables.emplace_back(*e);
  }
  const std::string h = home.path().string();
  for (const std::string& v :
       {"HOME=" + h, "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
        "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h, std::string("DBUS_SESSION_BUS_ADDRESS=disabled:"),
        std::string(kHostProcessVariable) + "=1"}) {
    variables.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {"pipe failed", -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=GtkHost.HostProcess";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string err;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) err.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(pipeFds[0]);
  int status = -1;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return {err, -1};
  return {err, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(GtkHost, AHostThatSetsUpGtkFirstGetsNoWarningFromTheSdk) {
  if (std::getenv(kHostProcessVariable)) GTEST_SKIP() << "the host's own process";
  if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
  TempDirectory home;
  const auto [err, status] = runHostProcess(home);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find(kReachedLine), std::string::npos) << err;
  EXPECT_EQ(err.find("gtk_disable_setlocale"), std::string::npos) << err;
  EXPECT_EQ(err.find("Gtk-WARNING"), std::string::npos) << err;
}

}  // namespace
}  // namespace ztk::test
