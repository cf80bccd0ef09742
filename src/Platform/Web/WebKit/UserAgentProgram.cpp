#include "Platform/Web/WebKit/UserAgentProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Bundle/ResourceBundle.h"
#include "Platform/Log/Log.h"

extern char** environ;

namespace ztk::platform {

namespace {

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Starts `program` with this process's environment, its output into `output`, nothing as
// its input and its errors discarded; no other descriptor of this process reaches it, and it
// starts with the default signal dispositions and no blocked signal, whatever the host set.
// The child's process ID, or -1.
pid_t spawn(const std::filesystem::path& program, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t child = -1;
  if (ready) {
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ) != 0) child = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The one line of printable text that `answer` holds, with its newline; none otherwise.
std::optional<std::string> oneLine(const std::string& answer) {
  if (answer.size() < 2 || answer.back() != '\n') return std::nullopt;
  std::string line = answer.substr(0, answer.size() - 1);
  const bool printable = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  return printable ? std::optional(std::move(line)) : std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> UserAgentProgram::locate() {
  const ResourceBundle* bundle = ResourceBundle::sdk();
  if (!bundle) return std::nullopt;
  auto program = bundle->directory().parent_path() / kFileName;
  struct stat status {};
  if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(program.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return program;
}

std::optional<std::string> UserAgentProgram::ask(const std::filesystem::path& program,
                                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Descriptor reading(ends[0]);
  pid_t child = -1;
  {
    Descriptor writing(ends[1]);
    child = spawn(program, writing.fd);
  }
  if (child < 0) {
    ZTK_LOG_WARN("The user-agent program {} could not be started", program.string());
    return std::nullopt;
  }
  // The child's end, where the kernel supports it: its exit then wakes the wait as well.
  // (The C library's own wrapper is declared for C only.)
  Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));

  std::string answer;
  bool ended = false;  // its output
  bool gone = false;   // the child itself
  bool refused = false;
  while (!(ended && (gone || exited.fd < 0)) && !refused) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd watched[2] = {{ended ? -1 : reading.fd, POLLIN, 0}, {gone ? -1 : exited.fd, POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0 && errno != EINTR) break;
    if (watched[1].revents) gone = true;
    if (watched[0].revents) {
      char buffer[512];
      const ssize_t got = ::read(reading.fd, buffer, sizeof buffer);
      if (got > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
        refused = answer.size() > kMaximumAnswer;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended = true;
      }
    }
  }
  const bool inTime = ended && !refused;
  if (!inTime || (!gone && exited.fd >= 0)) ::kill(child, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // A host that reaps every child itself (or ignores SIGCHLD) leaves no status to read; the
  // answer then stands on its own.
  const bool succeeded = reaped == child ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : errno == ECHILD;
  if (!inTime || !succeeded) {
    ZTK_LOG_WARN("The user-agent program {} {}", program.string(),
                 refused  ? "printed more than a user agent"
                 : !ended ? "did not answer in time"
                          : "failed");
    return std::nullopt;
  }
  auto line = oneLine(answer);
  if (!line) ZTK_LOG_WARN("The user-agent program {} printed no user agent", program.string());
  return line;
}

}  // namespace ztk::platform
