// Answers larger than the session keeps, announced or not, endless or compressed, fail the
// task with a clear error as soon as they show, and the client hangs up on the peer.
#include <gtest/gtest.h>

#include "LocalBackend/SocketServer.h"
#include "Platform/Net/UrlSession.h"
#include "UrlSessionFixture.h"

namespace ztk::platform::test {
namespace {

using backend::RawServer;

constexpr std::size_t kLimit = 64 * 1024;

std::string head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

class AnswerLimitTest : public UrlSessionFixture {
 protected:
  UrlSessionConfiguration limited() {
    auto c = configuration();
    c.maximumAnswerSize = kLimit;
    return c;
  }
};

TEST_F(AnswerLimitTest, OversizedAnswersFailAndSmallEnoughOnesArrive) {
  const std::string filler(16 * 1024, 'x');
  const auto gzip = backend::endlessGzipZeros();
  ASSERT_FALSE(gzip.block.empty());
  struct Case {
    const char* label;
    RawServer::Behaviour behaviour;
    std::string reply, repeat;
    const char* method;
    std::int64_t code;     // 0: answered
    std::size_t bodySize;  // when answered
  } cases[] = {
      {"endless, no length", RawServer::Behaviour::Endless, head("Connection: close\r\n"), filler, "GET",
       UrlErrorDataLengthExceedsMaximum, 0},
      {"endless, chunked", RawServer::Behaviour::Endless, head("Transfer-Encoding: chunked\r\n"),
       "4000\r\n" + filler + "\r\n", "POST", UrlErrorDataLengthExceedsMaximum, 0},
      {"announces 10 GiB", RawServer::Behaviour::Endless, head("Content-Length: 10737418240\r\n"), filler, "GET",
       UrlErrorDataLengthExceedsMaximum, 0},
      {"announces more than a number holds", RawServer::Behaviour::Endless,
       head("Content-Length: 99999999999999999999999\r\n"), filler, "GET", UrlErrorDataLengthExceedsMaximum, 0},
      {"endless gzip of zeros", RawServer::Behaviour::Endless,
       head("Content-Encoding: gzip\r\nConnection: close\r\n") + gzip.start, gzip.block, "GET",
       UrlErrorDataLengthExceedsMaximum, 0},
      {"one byte over, announced", RawServer::Behaviour::Reply,
       head("Content-Length: " + std::to_string(kLimit + 1) + "\r\n") + std::string(kLimit + 1, 'y'), "", "GET",
       UrlErrorDataLengthExceedsMaximum, 0},
      {"one byte over, unannounced", RawServer::Behaviour::Reply,
       head("Connection: close\r\n") + std::string(kLimit + 1, 'y'), "", "GET", UrlErrorDataLengthExceedsMaximum, 0},
      {"exactly the limit, announced", RawServer::Behaviour::Reply,
       head("Content-Length: " + std::to_string(kLimit) + "\r\n") + std::string(kLimit, 'y'), "", "GET", 0, kLimit},
      {"exactly the limit, unannounced", RawServer::Behaviour::Reply,
       head("Connection: close\r\n") + std::string(kLimit, 'y'), "", "GET", 0, kLimit},
      {"HEAD of a huge answer", RawServer::Behaviour::Reply, head("Content-Length: 10737418240\r\n"), "", "HEAD", 0, 0},
  };
  UrlSession session(limited());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawServer peer(c.behaviour, c.reply, c.repeat);
    auto outcome = run(session, request(peer.baseUrl() + "/big", c.method));
    EXPECT_EQ(outcome.errorCode(), c.code) << (outcome.error ? outcome.error->localizedDescription() : "");
    if (c.code) {
      EXPECT_FALSE(outcome.body);
      EXPECT_NE(outcome.error->localizedDescription().find(std::to_string(kLimit)), std::string::npos);
    } else {
      ASSERT_TRUE(outcome.body);
      EXPECT_EQ(outcome.body->size(), c.bodySize);
    }
    if (c.behaviour == RawServer::Behaviour::Endless) {
      EXPECT_TRUE(ztk::test::pumpUntil([&] { return peer.streamsEnded() == 1; })) << "the client keeps reading";
    }
  }
}

TEST_F(AnswerLimitTest, AZeroLimitIsRefusedBeforeSending) {
  auto c = configuration();
  c.maximumAnswerSize = 0;
  UrlSession session(c);
  auto outcome = run(session, request(server.baseUrl() + "/echo"));
  EXPECT_EQ(outcome.errorCode(), UrlErrorInvalidRequest);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ztk::platform::test
