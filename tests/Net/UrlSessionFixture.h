#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "LocalBackend/LocalServer.h"
#include "Platform/Net/UrlSession.h"
#include "support/MainQueuePump.h"

namespace ztk::platform::test {

// What one task's completion delivered, gathered on the main queue.
struct Outcome {
  int calls = 0;
  bool onDelegateQueue = false;
  std::optional<Bytes> body;
  HttpUrlResponsePtr response;
  ErrorPtr error;

  long status() const { return response ? response->statusCode : 0; }
  std::int64_t errorCode() const { return error ? error->code() : 0; }
};

// A local HTTPS server, a fresh cookie store and sessions that reach the server by IP and
// by the test names a.ztk.test and b.ztk.test, with the test CA trusted.
class UrlSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  UrlSessionConfiguration configuration() {
    UrlSessionConfiguration c;
    c.cookies = UrlSessionCookies::store(store);
    c.testHooks.extraTrustedCaPem = server.caCertificatePem();
    c.testHooks.resolverOverrides = {{"a.ztk.test", 443, server.port()}, {"b.ztk.test", 443, server.port()}};
    return c;
  }

  UrlRequest request(const std::string& url, const std::string& method = "GET") {
    auto parsed = Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    UrlRequest r(parsed ? *parsed : *Url::parse("https://invalid.ztk.test/"));
    r.method = method;
    return r;
  }

  // A resumed task whose completion lands in the returned outcome.
  std::pair<UrlSessionDataTaskPtr, std::shared_ptr<Outcome>> start(UrlSession& session, UrlRequest r,
                                                                   bool resume = true) {
    auto outcome = std::make_shared<Outcome>();
    auto queue = session.delegateQueue();
    auto task = session.dataTask(
        std::move(r), [outcome, queue](std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error) {
          bool onQueue = queue->isCurrent();
          MainQueue::shared().post([=]() mutable {
            ++outcome->calls;
            outcome->onDelegateQueue = onQueue;
            outcome->body = std::move(body);
            outcome->response = std::move(response);
            outcome->error = std::move(error);
          });
        });
    if (resume) task->resume();
    return {task, outcome};
  }

  static void waitFor(const Outcome& outcome) {
    // A generous bound only against hanging: each new TLS connection loads the whole CA
    // bundle, which is slow in sanitizer builds.
    EXPECT_TRUE(ztk::test::pumpUntil([&] { return outcome.calls > 0; }, std::chrono::seconds(60)));
    ztk::test::pumpPending();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onDelegateQueue);
  }

  Outcome run(UrlSession& session, UrlRequest r) {
    auto [task, outcome] = start(session, std::move(r));
    waitFor(*outcome);
    return *outcome;
  }

  std::shared_ptr<InMemoryHttpCookieStorage> store = std::make_shared<InMemoryHttpCookieStorage>();
  backend::LocalServer server;
};

}  // namespace ztk::platform::test
