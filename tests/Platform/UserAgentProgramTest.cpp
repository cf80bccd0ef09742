#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Web/WebKit/UserAgentProgram.h"
#include "Store/TempDirectory.h"

// How the SDK asks its user-agent program, held against small stand-in programs (shell
// scripts) that answer well, badly or never.
namespace ztk::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

fs::path writeProgram(const fs::path& folder, const std::string& name, const std::string& body) {
  const fs::path path = folder / name;
  test::writeFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Whether the process is gone for good: a child that was not reaped would still be there.
bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

pid_t readPid(const fs::path& file) {
  const std::string text = test::readFile(file);
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

TEST(UserAgentProgram, TakesOnlyOneLineOfPrintableTextFromAProgramThatSucceeds) {
  test::TempDirectory folder;
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one line", "echo 'Mozilla/5.0 (X11; Linux x86_64) Engine/1.0'", "Mozilla/5.0 (X11; Linux x86_64) Engine/1.0"},
      {"a failing exit", "echo 'Engine/1.0'; exit 3", std::nullopt},
      {"nothing", "exit 0", std::nullopt},
      {"an empty line", "echo", std::nullopt},
      {"no newline", "printf 'Engine/1.0'", std::nullopt},
      {"two lines", "printf 'Engine/1.0\\nX-Injected: 1\\n'", std::nullopt},
      {"a carriage return", "printf 'Engine/1.0\\r\\n'", std::nullopt},
      {"a control byte", "printf 'Engine\\0011.0\\n'", std::nullopt},
      {"too long", "head -c 5000 /dev/zero | tr '\\0' a; echo", std::nullopt},
      {"just within the bound", "head -c 2046 /dev/zero | tr '\\0' a; echo", std::string(2046, 'a')},
      {"a program killed by a signal", "echo 'Engine/1.0'; kill -9 $$", std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto program = writeProgram(folder.path(), "case" + std::to_string(index++), c.body);
    EXPECT_EQ(UserAgentProgram::ask(program, milliseconds(20000)), c.expected);
  }
}

TEST(UserAgentProgram, AProgramThatCannotRunGivesNothing) {
  test::TempDirectory folder;
  fs::create_directory(folder.path() / "folder");
  test::writeFile(folder.path() / "not-executable", "#!/bin/sh\necho Engine/1.0\n");
  for (const char* name : {"missing", "folder", "not-executable"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UserAgentProgram::ask(folder.path() / name, milliseconds(20000)), std::nullopt);
  }
}

// The program gets this process's environment, nothing on its input, and none of this
// process's other descriptors, inheritable or not.
TEST(UserAgentProgram, RunsWithTheEnvironmentAndNoDescriptorOfTheHost) {
  test::TempDirectory folder;
  ASSERT_EQ(::setenv("ZTK_TEST_HOST_VARIABLE", "host-value", 1), 0);
  const int inheritable = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(inheritable, 0);
  const int kept = ::fcntl(inheritable, F_DUPFD, 57);
  ASSERT_GE(kept, 57);
  auto program = writeProgram(folder.path(), "environment",
                              "read line; input=$?\n"
                              "if [ -e /proc/$$/fd/" +
                                  std::to_string(kept) +
                                  " ]; then fd=leaked; else fd=closed; fi\n"
                                  "echo \"$ZTK_TEST_HOST_VARIABLE input=$input $fd\"");
  EXPECT_EQ(UserAgentProgram::ask(program, milliseconds(20000)), "host-value input=1 closed");
  ::close(kept);
  ::close(inheritable);
  ::unsetenv("ZTK_TEST_HOST_VARIABLE");
}

// A host that has the system reap its children (SIGCHLD ignored) leaves no exit status to
// read: the answer then stands on its own.
TEST(UserAgentProgram, AnswersWhenTheHostLeavesNoExitStatus) {
  test::TempDirectory folder;
  auto program = writeProgram(folder.path(), "answers", "echo 'Engine/1.0'");
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const auto answer = UserAgentProgram::ask(program, milliseconds(20000));
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(answer, "Engine/1.0");
}

// A program that never answers, or answers and then never ends, is killed at the limit and
// reaped before the call returns; so is one that floods its output.
TEST(UserAgentProgram, AProgramPastItsLimitIsKilledAndReaped) {
  test::TempDirectory folder;
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"never answers", "exec sleep 600"},
      {"answers and never ends", "echo 'Engine/1.0'; exec >&-; exec sleep 600"},
      {"floods", "exec yes"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pidFile = folder.path() / ("pid" + std::to_string(index));
    auto program = writeProgram(folder.path(), "slow" + std::to_string(index++),
                                "echo $$ > '" + pidFile.string() + "'\n" + c.body);
    EXPECT_EQ(UserAgentProgram::ask(program, milliseconds(300)), std::nullopt);
    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(isGone(pid)) << "the program is still there, or was left unreaped";
  }
}

}  // namespace
}  // namespace ztk::platform
