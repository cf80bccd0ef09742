// ztk-sandbox as a host developer runs it: it says "ready" only once a host can reach its
// servers, and it keeps the CA file that its hosts trust, and the ports they reach it on,
// from a second sandbox.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox/ChildProgram.h"
#include "Sandbox/Probes.h"
#include "Services/Rest/RestBuildSettings.h"
#include "Store/TempDirectory.h"

namespace ztk::test {
namespace {

#ifdef ZTK_SANDBOX_PROGRAM

const std::string kProgram = ZTK_SANDBOX_PROGRAM;

Command operator+(Command head, const Command& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The port a sandbox printed right after `before` ("proxy: 127.0.0.1:" for its proxy
// endpoint); "" when it printed none.
std::string printedPort(const Child& sandbox, const std::string& before) {
  const auto at = sandbox.output().find(before);
  if (at == std::string::npos) return {};
  const auto start = at + before.size();
  return sandbox.output().substr(start, sandbox.output().find_first_not_of("0123456789", start) - start);
}

std::string proxyPortOf(const Child& sandbox) { return printedPort(sandbox, "proxy: 127.0.0.1:"); }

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

// Known fault: a second sandbox given the CA file of a running one replaced it, and the first
// one's hosts no longer trusted their back-end.
TEST(SandboxProgram, ASecondSandboxLeavesTheCaFileOfARunningOneAlone) {
  TempDirectory folder;
  const auto ca = folder.path() / "ca.pem";
  const Command sandbox{kProgram, "--ca-file", ca.string()};
  Child first(sandbox);
  ASSERT_TRUE(first.waitForLine("ready")) << first.output();
  const std::string firstCa = readFile(ca);
  ASSERT_TRUE(firstCa.starts_with("-----BEGIN CERTIFICATE-----")) << firstCa;

  // On ports of its own, and on the first one's port as well, as two copies of one command
  // are: what stops it is the CA file.
  for (const Command& ports : {Command{}, Command{"--port", proxyPortOf(first)}}) {
    Child second(sandbox + ports);
    EXPECT_FALSE(second.waitForLine("ready")) << second.output();
    EXPECT_EQ(second.stop(), 1) << second.output();
    EXPECT_NE(second.output().find("another ztk-sandbox is running with the CA file " + ca.string()), std::string::npos)
        << second.output();
    EXPECT_NE(second.output().find("--ca-file FILE"), std::string::npos) << "it says what to do";
    EXPECT_EQ(readFile(ca), firstCa);
  }

  EXPECT_EQ(first.stop(), 0) << first.output();
  EXPECT_FALSE(std::filesystem::exists(ca.string() + ".lock")) << "a sandbox that stops lets the file go";
  Child third(sandbox);
  ASSERT_TRUE(third.waitForLine("ready")) << third.output();
  EXPECT_NE(readFile(ca), firstCa) << "a CA of its own";
  EXPECT_EQ(third.stop(), 0) << third.output();
}

// Known fault: a second sandbox given the sign-in or legal port of a running one listened
// beside it (SO_REUSEPORT), said "ready", and the kernel handed each new connection to either
// of them, so a host's pages landed at random in a sandbox with other state.
TEST(SandboxProgram, ASecondSandboxRefusesAPortThatARunningOneServes) {
  TempDirectory folder;
  const auto ca = folder.path() / "first.pem";
  Child first({kProgram, "--ca-file", ca.string()});
  ASSERT_TRUE(first.waitForLine("ready")) << first.output();
  struct Case {
    const char* option;
    std::string port;
    const char* server;
  } cases[] = {
      {"--sign-in-port", printedPort(first, "sign-in site: http://127.0.0.1:"), "the sign-in site"},
      {"--legal-port", printedPort(first, "legal documents: http://127.0.0.1:"), "the legal-document site"},
      {"--port", proxyPortOf(first), "the proxy endpoint"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.port.empty()) << c.option << " in:\n" << first.output();
    // A CA file of its own: what stops it is the port.
    Child second({kProgram, "--ca-file", (folder.path() / "second.pem").string(), c.option, c.port});
    EXPECT_FALSE(second.waitForLine("ready")) << second.output();
    EXPECT_EQ(second.stop(), 1) << second.output();
    const std::string said =
        std::string(c.server) + ": cannot listen on 127.0.0.1:" + c.port + ": Address already in use";
    EXPECT_NE(second.output().find(said), std::string::npos) << said << " in:\n" << second.output();
  }

  // The first one alone still serves every port, as a host reaches it.
  const auto at = [&](const Case& c) { return static_cast<std::uint16_t>(std::stoi(c.port)); };
  EXPECT_EQ(sandbox::probeHttp(at(cases[0]), "/signin"), "");
  EXPECT_EQ(sandbox::probeHttp(at(cases[1]), "/legal/"), "");
  EXPECT_EQ(sandbox::probeHttpsThroughProxy(at(cases[2]), detail::settings::contentHost, "/api/v1/global/config",
                                            readFile(ca)),
            "");
  EXPECT_EQ(first.stop(), 0) << first.output();
}

TEST(SandboxProgram, TakesOverTheCaFileOfASandboxThatDied) {
  TempDirectory folder;
  const auto ca = folder.path() / "ca.pem";
  const Command sandbox{kProgram, "--ca-file", ca.string()};
  Child died(sandbox);
  ASSERT_TRUE(died.waitForLine("ready")) << died.output();
  const std::string diedCa = readFile(ca);
  EXPECT_EQ(died.stop(SIGKILL), -1);
  ASSERT_TRUE(std::filesystem::exists(ca.string() + ".lock")) << "what a killed sandbox leaves";

  Child next(sandbox);
  ASSERT_TRUE(next.waitForLine("ready")) << next.output();
  EXPECT_NE(readFile(ca), diedCa);
  EXPECT_EQ(next.stop(), 0) << next.output();
  EXPECT_FALSE(std::filesystem::exists(ca.string() + ".lock"));
}

#else

TEST(SandboxProgram, IsBuilt) { GTEST_SKIP() << "this build has no ztk-sandbox (ZTK_BUILD_SANDBOX=OFF)"; }

#endif

}  // namespace
}  // namespace ztk::test
