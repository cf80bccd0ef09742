#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ztk::test {

// Starts this test program afresh, running only the test `testName`, with `environment`
// ("NAME=value" entries) in place of the same names of this process's environment. Answers
// the child's pid, or -1 when it could not fork. With `program` (a path that leads to this
// program, such as a link to it) the program is started under that path, which is also its
// first argument, as a shell starts a program.
//
// Everything the child needs is made before fork(): a forked copy of a process with threads
// may call only async-signal-safe functions until it execs, since another thread may have
// held a lock (the allocator's, say) at the moment of the fork, and in the copy no one ever
// releases it.
inline pid_t startThisProgram(const std::string& testName, const std::vector<std::string>& environment,
                              const std::string& program = {}) {
  std::string self = program.empty() ? std::filesystem::read_symlink("/proc/self/exe").string() : program;
  std::string filter = "--gtest_filter=" + testName;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& own : environment) {
      const auto equals = own.find('=');
      replaced = replaced || text.compare(0, equals + 1, own, 0, equals + 1) == 0;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for a child of startThisProgram(); true when it exited with 0.
inline bool exitedCleanly(pid_t pid) {
  if (pid < 0) return false;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs this test program afresh as above and waits for it.
inline bool runThisProgram(const std::string& testName, const std::vector<std::string>& environment,
                           const std::string& program = {}) {
  return exitedCleanly(startThisProgram(testName, environment, program));
}

}  // namespace ztk::test
