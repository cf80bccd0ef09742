#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ztk::test {

// Runs `work` in a forked child process and gives back the text it answered ("error: ..."
// when it threw). The child leaves with _exit(), so nothing of the test process's own
// shutdown runs twice.
inline std::string answerFromChild(const std::function<std::string()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "error: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "error: no fork";
  if (pid == 0) {
    ::close(pipe[0]);
    std::string answer;
    try {
      answer = work();
    } catch (...) {
      answer = "error: exception";
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(pipe[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof(buffer))) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return answer;
}

}  // namespace ztk::test
