// What a host with a display waits for when it first calls Connect::shared(): each figure is
// the wall-clock time of that call in a fresh process (this program run again as a child, in
// an empty home of its own, GTK already running as in a host with a window), as only the
// first call of a process builds the services. The baseline is the same process that makes a
// throw-away web view of the engine and reads its user agent first, as start-up once did.
// The user agent is also timed alone: until the SDK knows it (asked of its user-agent
// program, in a process of its own, while Connect::shared() goes on without it), against the
// engine's settings made in this process and a throw-away view. Beside each figure, as the
// counter cpu_ms, the CPU time the child spent in the step (not the user-agent program's),
// which waiting for a core on a loaded machine does not inflate.
//
// Run it under a display (xvfb-run -a when there is none). The children see no session bus,
// as on a headless machine: without one but with a display, the bus library would start a bus
// of its own through X11 for the keychain, which a desktop session never does and which would
// hide what the user agent costs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/UserAgentService.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Device/Device.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/Web/WebEngine.h"
#include "RatioReporter.h"
#include "ZandrelTetherKit/Connect.h"
#include "ZandrelTetherKit/MainQueue.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--startup-child";

// What a child times.
enum class Step { Connect, ConnectAfterAView, UserAgentKnown, UserAgentHere, UserAgentFromAView };

const char* stepName(Step step) {
  switch (step) {
    case Step::Connect:
      return "connect";
    case Step::ConnectAfterAView:
      return "connect-after-a-view";
    case Step::UserAgentKnown:
      return "user-agent-known";
    case Step::UserAgentHere:
      return "user-agent-here";
    case Step::UserAgentFromAView:
      return "user-agent-from-a-view";
  }
  return "";
}

// The user agent as start-up took it before: from a throw-away web view of the engine.
std::string userAgentOfAThrowAwayView() {
  return ztk::detail::UserAgentService(
             *ztk::platform::Device::current(), ztk::platform::HostBundle::shared().infoDictionary(),
             [] { return ztk::platform::WebEngine::shared()->makeWebView(ztk::platform::WebViewConfiguration{}); })
      .userAgent();
}

// In the child: times the step and prints the nanoseconds it took, on the clock and in CPU
// time of the process; the process then ends at once, leaving the SDK's threads and files as
// they are.
[[noreturn]] void runChild(const std::string& name) {
  ztk::MainQueue::bindToCurrentThread();
  if (!ztk::platform::GtkRuntime::available()) std::_Exit(3);  // the host's GTK, not timed
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t startCpu = std::clock();
  bool known = true;
  if (name == stepName(Step::Connect)) {
    ztk::Connect::shared();
  } else if (name == stepName(Step::ConnectAfterAView)) {
    userAgentOfAThrowAwayView();
    ztk::Connect::shared();
  } else if (name == stepName(Step::UserAgentKnown)) {
    ztk::detail::UserAgentService::shared().userAgent();
  } else if (name == stepName(Step::UserAgentHere)) {
    ztk::platform::WebEngine::shared()->defaultUserAgent();
  } else if (name == stepName(Step::UserAgentFromAView)) {
    userAgentOfAThrowAwayView();
  } else {
    known = false;
  }
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  const double cpu = static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC * 1e9;
  if (known) std::printf("%lld %.0f\n", static_cast<long long>(took.count()), cpu);
  std::fflush(stdout);
  // The user-agent program that start-up began is let finish before the next child starts:
  // it would compete with that child for the processors and the display.
  if (name == stepName(Step::Connect) || name == stepName(Step::ConnectAfterAView)) {
    ztk::detail::UserAgentService::shared().userAgent();
  }
  std::_Exit(known ? 0 : 2);
}

struct Took {
  double seconds = -1;  // negative when the child failed
  double cpuSeconds = 0;
};

// Runs this program as a child that times `step`, with HOME and the XDG folders in a fresh
// folder; the times it printed.
Took timeInAChild(Step step) {
  char pattern[] = "/tmp/ztk-startup-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (!home) return {};
  auto replaced = [](const std::string& variable) {
    for (const char* prefix :
         {"HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=", "DBUS_SESSION_BUS_ADDRESS="}) {
      if (variable.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    if (!replaced(*entry)) variables.emplace_back(*entry);
  }
  variables.push_back(std::string("HOME=") + home);
  variables.push_back(std::string("XDG_DATA_HOME=") + home + "/data");
  variables.push_back(std::string("XDG_CACHE_HOME=") + home + "/cache");
  variables.push_back(std::string("XDG_CONFIG_HOME=") + home + "/config");
  variables.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=") + home + "/no-bus");
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string flag = kChildFlag;
  std::string name = stepName(step);
  char* argv[] = {self.data(), flag.data(), name.data(), nullptr};

  int out[2];
  Took result;
  if (pipe(out) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; spawned && (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(out[0]);
    int status = 0;
    if (spawned && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      char* rest = nullptr;
      result.seconds = std::strtod(text.c_str(), &rest) / 1e9;
      result.cpuSeconds = std::strtod(rest, nullptr) / 1e9;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}

void timeSteps(benchmark::State& state, Step step) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  double cpuSeconds = 0;
  for (auto _ : state) {
    const Took took = timeInAChild(step);
    if (took.seconds < 0) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(took.seconds);
    cpuSeconds += took.cpuSeconds;
  }
  state.counters["cpu_ms"] = cpuSeconds * 1e3 / static_cast<double>(state.iterations());
}

void BM_ConnectShared(benchmark::State& state) { timeSteps(state, Step::Connect); }
void BM_ConnectSharedAfterAThrowAwayView(benchmark::State& state) { timeSteps(state, Step::ConnectAfterAView); }
void BM_UserAgent(benchmark::State& state) { timeSteps(state, Step::UserAgentKnown); }
void BM_UserAgentHere(benchmark::State& state) { timeSteps(state, Step::UserAgentHere); }
void BM_UserAgentOfAThrowAwayView(benchmark::State& state) { timeSteps(state, Step::UserAgentFromAView); }

BENCHMARK(BM_ConnectShared)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectSharedAfterAThrowAwayView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserAgent)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserAgentHere)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserAgentOfAThrowAwayView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) runChild(argv[2]);
  using Comparison = ztk::bench::RatioReporter::Comparison;
  return ztk::bench::runWithComparisons(
      argc, argv,
      {
          Comparison{"BM_ConnectShared/iterations:5/manual_time",
                     "BM_ConnectSharedAfterAThrowAwayView/iterations:5/manual_time", 0, 1, "us", 50000, true},
          Comparison{"BM_UserAgent/iterations:5/manual_time", "BM_UserAgentHere/iterations:5/manual_time", 0, 1, "us",
                     0, true},
          Comparison{"BM_UserAgentHere/iterations:5/manual_time",
                     "BM_UserAgentOfAThrowAwayView/iterations:5/manual_time", 0, 1, "us", 0, true},
      });
}
