#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace ztk::test {

using Command = std::vector<std::string>;

// A program run as a child, its standard output and error going into one pipe that the test
// reads. A child still running at destruction is killed.
class Child {
 public:
  explicit Child(const Command& command) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> copies = command;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (spawned != 0) {
      pid_ = -1;
      output_ = "cannot start " + command[0] + ": " + std::strerror(spawned);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const std::string& output() const { return output_; }
  bool hasLine(const std::string& line) const {
    return output_.starts_with(line + "\n") || output_.find("\n" + line + "\n") != std::string::npos;
  }

  // Reads the output until it holds `line` (true) or ends (false). A read that waits a minute
  // for the child fails the test and kills the child rather than hang.
  bool waitForLine(const std::string& line) {
    while (!hasLine(line)) {
      if (!readSome()) return false;
    }
    return true;
  }

  // Reads the output to its end and waits for the child: its exit status, or -1 when a
  // signal ended it.
  int exitStatus() {
    while (readSome()) {
    }
    return wait();
  }

  // Sends `signal` and then answers exitStatus().
  int stop(int signal = SIGTERM) {
    if (pid_ > 0) ::kill(pid_, signal);
    return exitStatus();
  }

 private:
  bool readSome() {
    if (out_ < 0) return false;
    pollfd wanted{out_, POLLIN, 0};
    if (::poll(&wanted, 1, 60000) <= 0) {
      ADD_FAILURE() << "no output for a minute; so far:\n" << output_;
      if (pid_ > 0) ::kill(pid_, SIGKILL);  // so that waiting for it cannot hang the test either
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 127;
  std::string output_;
};

}  // namespace ztk::test
