// ztk-sandbox as a host developer runs it: it says "ready" only once a host can reach its
// servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox/ChildProgram.h"
#include "Store/TempDirectory.h"

namespace ztk::test {
namespace {

#ifdef ZTK_SANDBOX_PROGRAM

const std::string kProgram = ZTK_SANDBOX_PROGRAM;

Command operator+(Command head, const Command& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// How this machine starts a program in a network namespace of its own, whose loopback
// interface is down until someone brings it up: as root "unshare -n", else in a user
// namespace of its own as well. None, with the reason, where neither is allowed.
std::optional<Command> networkNamespace(std::string& whyNot) {
  for (const Command& prefix : {Command{"unshare", "-n"}, Command{"unshare", "-r", "-n"}}) {
    Child probe(prefix + Command{"true"});
    if (probe.exitStatus() == 0) return prefix;
    whyNot += probe.output();
  }
  return std::nullopt;
}

// Known fault: with the loopback interface down the sandbox could still listen, said "ready",
// and its hosts then failed to connect (-1004).
TEST(SandboxProgram, SaysReadyOnlyOnceItsServersAnswer) {
  std::string whyNot;
  const auto isolated = networkNamespace(whyNot);
  if (!isolated) GTEST_SKIP() << "this machine starts no program in a network namespace of its own: " << whyNot;
  TempDirectory folder;

  // A new network namespace starts with its loopback interface down.
  Child down(*isolated + Command{kProgram, "--ca-file", (folder.path() / "down.pem").string()});
  EXPECT_FALSE(down.waitForLine("ready")) << down.output();
  EXPECT_EQ(down.stop(), 1) << down.output();
  for (const char* said : {"not ready", "the HTTPS back-end", "the sign-in site", "the legal-document site",
                           "Network is unreachable", "ip link set lo up"}) {
    EXPECT_NE(down.output().find(said), std::string::npos) << said << " in:\n" << down.output();
  }

  Child up(*isolated + Command{"sh", "-c", "PATH=\"$PATH:/usr/sbin:/sbin\" ip link set lo up && exec \"$0\" \"$@\"",
                               kProgram, "--ca-file", (folder.path() / "up.pem").string()});
  ASSERT_TRUE(up.waitForLine("ready")) << up.output();
  EXPECT_EQ(up.stop(), 0) << up.output();
}

#else

TEST(SandboxProgram, IsBuilt) { GTEST_SKIP() << "this build has no ztk-sandbox (ZTK_BUILD_SANDBOX=OFF)"; }

#endif

}  // namespace
}  // namespace ztk::test
