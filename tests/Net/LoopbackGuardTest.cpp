// The guard under every URL session of the test programs: whatever the code under test lets
// through, no connection leaves loopback, and the test that asked for one fails.
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <netinet/in.h>

#include <atomic>
#include <string>

#include "Net/UrlSessionFixture.h"
#include "support/LoopbackGuard.h"

namespace ztk::platform::test {
namespace {

sockaddr_storage address(const std::string& text, socklen_t& length) {
  sockaddr_storage storage{};
  if (text.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    length = sizeof(sockaddr_in6);
  }
  return storage;
}

TEST(LoopbackGuardTest, EveryTestProgramRefusesAllButLoopback) {
  EXPECT_EQ(connectionGuardForTesting(), &ztk::test::loopbackOnly);
  for (const char* loopback : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"}) {
    socklen_t length = 0;
    const auto storage = address(loopback, length);
    EXPECT_TRUE(ztk::test::loopbackOnly(reinterpret_cast<const sockaddr*>(&storage), length)) << loopback;
  }
  for (const char* outside : {"10.1.2.3", "172.16.0.1", "192.168.1.1", "169.254.169.254", "192.0.2.1", "0.0.0.0",
                              "::ffff:10.0.0.1", "fe80::1", "fd00::1", "2001:db8::1", "::"}) {
    socklen_t length = 0;
    const auto storage = address(outside, length);
    bool let = true;
    EXPECT_NONFATAL_FAILURE(let = ztk::test::loopbackOnly(reinterpret_cast<const sockaddr*>(&storage), length),
                            "tests reach only loopback addresses");
    EXPECT_FALSE(let) << outside;
  }
}

std::atomic<int> guardAsked{0};
bool refuseEverything(const sockaddr*, socklen_t) noexcept {
  ++guardAsked;
  return false;
}

// Sessions without any address policy of their own ask the guard too: a guard that refuses
// even loopback leaves the local server without a connection.
TEST_F(UrlSessionFixture, EverySessionAsksTheGuardBeforeConnecting) {
  UrlSession session(configuration());
  setConnectionGuardForTesting(&refuseEverything);
  auto outcome = run(session, request("https://a.ztk.test/guarded"));
  setConnectionGuardForTesting(&ztk::test::loopbackOnly);
  EXPECT_GE(guardAsked.load(), 1);
  EXPECT_EQ(outcome.errorCode(), UrlErrorCannotConnectToHost);
  EXPECT_TRUE(server.requests().empty());
  // With the test programs' guard back, the same request reaches the local server.
  EXPECT_EQ(run(session, request("https://a.ztk.test/guarded")).errorCode(), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace ztk::platform::test
