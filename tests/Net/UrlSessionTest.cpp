#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "LocalBackend/SocketServer.h"
#include "Platform/Net/EnvironmentCaFile.h"
#include "Platform/Net/UrlSession.h"
#include "UrlSessionFixture.h"

namespace ztk::platform::test {
namespace {

using backend::RawServer;
using backend::RecordedRequest;
using backend::ScriptedAnswer;

class UrlSessionTest : public UrlSessionFixture {
 protected:
  void SetUp() override {
    UrlSessionFixture::SetUp();
    server.route("/echo", [](const RecordedRequest& r) {
      ScriptedAnswer a;
      a.body = r.method + "\n" + r.body;
      a.contentType = "Application/JSON; charset=utf-8";
      a.headers = {{"X-Multi", "1"}, {"X-Multi", "2"}, {"X-Probe-Echo", r.header("x-probe")}};
      return a;
    });
  }
};

TEST_F(UrlSessionTest, SendsEachMethodWithItsBody) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    const char* expectedBody;  // what the route echoes
  } cases[] = {
      {"GET", std::nullopt, "GET\n"},
      {"HEAD", std::nullopt, ""},
      {"POST", std::string("{\"a\":1}"), "POST\n{\"a\":1}"},
      {"POST", std::nullopt, "POST\n"},
      {"PUT", std::string("put body"), "PUT\nput body"},
      {"PATCH", std::string("patch"), "PATCH\npatch"},
      {"DELETE", std::nullopt, "DELETE\n"},
      {"DELETE", std::string("gone"), "DELETE\ngone"},
      {"OPTIONS", std::nullopt, "OPTIONS\n"},
  };
  UrlSession session(configuration());
  for (const auto& c : cases) {
    server.clearRequests();
    auto r = request(server.baseUrl() + "/echo", c.method);
    r.body = c.body;
    auto outcome = run(session, r);
    ASSERT_FALSE(outcome.error) << c.method << " " << outcome.error->localizedDescription();
    EXPECT_EQ(outcome.status(), 200) << c.method;
    EXPECT_EQ(outcome.body.value_or("<none>"), c.expectedBody) << c.method;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.method;
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, c.body.value_or(""));
    EXPECT_FALSE(seen[0].hasHeader("Content-Type")) << c.method;  // none unless the caller sets one
    EXPECT_FALSE(seen[0].hasHeader("Expect")) << c.method;
    if (c.body) {
      EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(c.body->size())) << c.method;
    }
  }
}

// Requests one after the other take the easy handle the one before gave back: nothing the
// first request set (method, body, header fields, not following redirects, the address
// checks, the trusted CAs) reaches the second, which goes out as if on a new handle.
TEST_F(UrlSessionTest, ARequestOnAReusedHandleCarriesNothingOfTheOneBefore) {
  server.route("/moved", [](const RecordedRequest&) {
    ScriptedAnswer a;
    a.status = 302;
    a.headers = {{"Location", "/echo"}};
    return a;
  });
  auto publicOnly = configuration();
  publicOnly.peerPolicy.publicAddressesOnly = true;
  auto untrusting = configuration();
  untrusting.testHooks.extraTrustedCaPem.clear();
  struct Case {
    const char* name;
    std::function<UrlRequest()> first;
    UrlSessionConfiguration firstConfiguration;
    long firstStatus;  // 0: the first fails
    UrlSessionConfiguration secondConfiguration;
    std::int64_t secondError;  // 0: the second is a plain GET of /echo, answered
  } cases[] = {
      {"after HEAD", [&] { return request(server.baseUrl() + "/echo", "HEAD"); }, configuration(), 200, configuration(),
       0},
      {"after DELETE", [&] { return request(server.baseUrl() + "/echo", "DELETE"); }, configuration(), 200,
       configuration(), 0},
      {"after POST with a body and fields",
       [&] {
         auto r = request(server.baseUrl() + "/echo", "POST");
         r.body = "first body";
         r.headers = {{"X-Probe", "first"}, {"Content-Type", "text/plain"}, {"Cookie", "first=1"}};
         return r;
       },
       configuration(), 200, configuration(), 0},
      {"after a redirect not followed",
       [&] {
         auto r = request(server.baseUrl() + "/moved");
         r.followRedirects = false;
         return r;
       },
       configuration(), 302, configuration(), 0},
      {"after the address checks refused", [&] { return request("https://a.ztk.test/echo"); }, publicOnly, 0,
       configuration(), 0},
      {"after the test CA was trusted", [&] { return request(server.baseUrl() + "/echo"); }, configuration(), 200,
       untrusting, UrlErrorServerCertificateUntrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UrlSession firstSession(c.firstConfiguration);
    auto first = run(firstSession, c.first());
    EXPECT_EQ(first.status(), c.firstStatus);
    server.clearRequests();
    UrlSession secondSession(c.secondConfiguration);
    auto r = request(c.secondError ? server.baseUrl() + "/echo" : server.baseUrl() + "/moved");
    auto second = run(secondSession, r);
    EXPECT_EQ(second.errorCode(), c.secondError);
    if (c.secondError) continue;
    EXPECT_EQ(second.status(), 200);
    EXPECT_EQ(second.body.value_or("<none>"), "GET\n");  // the redirect was followed, with GET
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& hop : seen) {
      EXPECT_EQ(hop.method, "GET");
      EXPECT_EQ(hop.body, "");
      EXPECT_FALSE(hop.hasHeader("X-Probe"));
      EXPECT_FALSE(hop.hasHeader("Content-Type"));
      EXPECT_FALSE(hop.hasHeader("Cookie"));
    }
  }
}

TEST_F(UrlSessionTest, CarriesBinaryBodiesWhole) {
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  server.route("/binary", [](const RecordedRequest& r) {
    ScriptedAnswer a;
    a.body = r.body;
    a.contentType = "application/octet-stream";
    return a;
  });
  UrlSession session(configuration());
  auto r = request(server.baseUrl() + "/binary", "POST");
  r.body = bytes;
  r.headers["Content-Type"] = "application/octet-stream";
  auto outcome = run(session, r);
  ASSERT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.body == bytes);
  EXPECT_EQ(server.requests().at(0).header("content-type"), "application/octet-stream");
}

TEST_F(UrlSessionTest, HeadersGoOutAndComeBack) {
  auto c = configuration();
  c.additionalHeaders = {{"X-Session", "s"}, {"X-Probe", "from-session"}};
  UrlSession session(c);
  auto r = request("https://a.ztk.test/echo");
  r.headers = {{"x-probe", "from-request"}, {"User-Agent", "ZTK-Test/1"}};
  auto outcome = run(session, r);
  ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
  const auto& fields = outcome.response->headerFields;
  EXPECT_EQ(fields.at("x-probe-echo"), "from-request");  // the request wins over the session
  EXPECT_EQ(fields.at("X-MULTI"), "1, 2");
  EXPECT_EQ(outcome.response->mimeType, "application/json");
  EXPECT_EQ(outcome.response->url.absoluteString(), "https://a.ztk.test/echo");
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Host"), "a.ztk.test");
  EXPECT_EQ(seen.header("X-Session"), "s");
  EXPECT_EQ(seen.header("User-Agent"), "ZTK-Test/1");
}

TEST_F(UrlSessionTest, DecodesGzipAnswers) {
  server.route("/gzip", [](const RecordedRequest&) {
    ScriptedAnswer a;
    a.body = backend::gzipCompress("hello, unzipped world");
    a.headers = {{"Content-Encoding", "gzip"}};
    a.contentType = "application/octet-stream";
    return a;
  });
  UrlSession session(configuration());
  auto outcome = run(session, request(server.baseUrl() + "/gzip"));
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.body, "hello, unzipped world");
  EXPECT_NE(server.requests().at(0).header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(UrlSessionTest, RefusesMalformedRequestsWithoutSending) {
  struct Case {
    const char* label;
    std::string url;
    std::string method;
    std::pair<std::string, std::string> header;
    std::int64_t code;
  } cases[] = {
      {"header value with CR LF", "/echo", "GET", {"X-A", "1\r\nX-Injected: 2"}, UrlErrorInvalidRequest},
      {"header name with space", "/echo", "GET", {"X A", "1"}, UrlErrorInvalidRequest},
      {"method with space", "/echo", "GET /other", {"X-A", "1"}, UrlErrorInvalidRequest},
      {"ftp URL", "ftp://127.0.0.1/file", "GET", {"X-A", "1"}, UrlErrorUnsupportedUrl},
      {"gopher URL", "gopher://127.0.0.1/x", "GET", {"X-A", "1"}, UrlErrorUnsupportedUrl},
  };
  UrlSession session(configuration());
  for (const auto& c : cases) {
    auto r = request(c.url.front() == '/' ? server.baseUrl() + c.url : c.url, c.method);
    r.headers[c.header.first] = c.header.second;
    auto outcome = run(session, r);
    EXPECT_EQ(outcome.errorCode(), c.code) << c.label;
    EXPECT_EQ(outcome.error ? outcome.error->domain() : "", UrlErrorDomain) << c.label;
    EXPECT_FALSE(outcome.response) << c.label;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlSessionTest, FaultyPeersEndInClearErrors) {
  struct Case {
    const char* label;
    RawServer::Behaviour behaviour;
    std::string reply;
    const char* scheme;
    std::int64_t code;
  } cases[] = {
      {"not HTTP", RawServer::Behaviour::Reply, "garbage\r\n\r\n", "http", UrlErrorBadServerResponse},
      {"closed without answer", RawServer::Behaviour::CloseWithoutReply, "", "http", UrlErrorNetworkConnectionLost},
      {"body cut short", RawServer::Behaviour::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", "http",
       UrlErrorNetworkConnectionLost},
      {"broken gzip", RawServer::Behaviour::Reply,
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!", "http",
       UrlErrorCannotDecodeContentData},
      {"not TLS", RawServer::Behaviour::Reply, "HTTP/1.1 200 OK\r\n\r\n", "https", UrlErrorSecureConnectionFailed},
  };
  UrlSession session(configuration());
  for (const auto& c : cases) {
    RawServer peer(c.behaviour, c.reply);
    auto outcome = run(session, request(peer.baseUrl(c.scheme) + "/x"));
    EXPECT_EQ(outcome.errorCode(), c.code)
        << c.label << ": " << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_FALSE(outcome.body) << c.label;
  }
}

TEST_F(UrlSessionTest, VerifiesTlsPeersAlways) {
  // Without the test CA the server's certificate is not trusted; with it, a host name the
  // certificate does not carry is still refused.
  UrlSession untrusting(UrlSessionConfiguration{});
  EXPECT_EQ(run(untrusting, request(server.baseUrl() + "/echo")).errorCode(), UrlErrorServerCertificateUntrusted);
  auto c = configuration();
  c.testHooks.resolverOverrides.push_back({"wrong.other.test", 443, server.port()});
  UrlSession trusting(c);
  EXPECT_EQ(run(trusting, request("https://wrong.other.test/echo")).errorCode(), UrlErrorServerCertificateUntrusted);
  EXPECT_FALSE(run(trusting, request("https://b.ztk.test/echo")).error);
}

// A host's development build names a CA of its own in SSL_CERT_FILE: sessions trust it
// besides the system's and still check host names. A name that is not a readable regular
// file fails each task with an error that says so, before anything is sent, and a FIFO does
// not block the session's creation.
TEST_F(UrlSessionTest, TrustsTheCaFileTheEnvironmentNames) {
  char pattern[] = "/tmp/ztk-ca-file-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  std::ofstream(folder / "ca.pem") << server.caCertificatePem();
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Restore {
    std::filesystem::path folder;
    ~Restore() {
      ::unsetenv("SSL_CERT_FILE");
      std::filesystem::remove_all(folder);
    }
  } restore{folder};
  UrlSessionConfiguration c;
  c.cookies = UrlSessionCookies::none();
  c.testHooks.resolverOverrides = {{"a.ztk.test", 443, server.port()}, {"wrong.other.test", 443, server.port()}};

  // The CA alone, and the CA appended to a copy of the system's bundle (as an environment
  // that names the system's bundle and one CA more has it).
  std::ifstream system(curl_version_info(CURLVERSION_NOW)->cainfo, std::ios::binary);
  std::ofstream(folder / "system-and-ca.pem") << system.rdbuf() << "\n" << server.caCertificatePem();
  for (const char* name : {"ca.pem", "system-and-ca.pem"}) {
    ::setenv("SSL_CERT_FILE", (folder / name).c_str(), 1);
    UrlSession trusting(c);
    const auto trusted = run(trusting, request("https://a.ztk.test/echo"));
    EXPECT_EQ(trusted.status(), 200) << name << ": " << (trusted.error ? trusted.error->localizedDescription() : "");
    EXPECT_EQ(run(trusting, request("https://wrong.other.test/echo")).errorCode(), UrlErrorServerCertificateUntrusted)
        << name;
  }

  server.clearRequests();
  for (const char* name : {"missing.pem", "", "fifo"}) {
    const auto path = (folder / name).string();
    ::setenv("SSL_CERT_FILE", path.c_str(), 1);
    UrlSession refusing(c);
    const auto outcome = run(refusing, request("https://a.ztk.test/echo"));
    EXPECT_EQ(outcome.errorCode(), UrlErrorSecureConnectionFailed) << path;
    EXPECT_NE(outcome.error ? outcome.error->localizedDescription().find("SSL_CERT_FILE names (" + path + ")")
                            : std::string::npos,
              std::string::npos)
        << path;
  }
  EXPECT_TRUE(server.requests().empty());
}

// What an environment's CA file adds to the system's bundle: the certificates the bundle
// lacks, and every block that is not a plain certificate.
TEST(EnvironmentCaFile, KeepsOnlyWhatTheSystemBundleLacks) {
  const std::string a = "-----BEGIN CERTIFICATE-----\nQUFB\nQUFB\n-----END CERTIFICATE-----";
  const std::string b = "-----BEGIN CERTIFICATE-----\nQkJC\n-----END CERTIFICATE-----";
  const std::string crl = "-----BEGIN X509 CRL-----\nQUFB\nQUFB\n-----END X509 CRL-----";
  const std::string system = "# roots\n" + a + "\n";
  struct Case {
    std::string pem;
    std::string kept;
  };
  const Case cases[] = {
      {system, ""},                   // the system's own bundle adds nothing
      {system + b + "\n", b + "\n"},  // a superset keeps its one new certificate
      {"-----BEGIN CERTIFICATE-----\r\nQUFBQUFB\r\n-----END CERTIFICATE-----\r\n", ""},  // other line breaks
      {crl + "\n" + a, crl + "\n"},                           // a CRL with the same bytes stays
      {"no PEM at all", "no PEM at all"},                     // left for libcurl to refuse
      {b + "\n-----BEGIN CERTIFICATE-----\nQUFB", b + "\n"},  // a block cut short is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(detail_net::certificatesNotIn(c.pem, system), c.kept) << c.pem;
  // A file that is the system's bundle itself, to the byte, keeps only its other blocks.
  const std::string withCrl = system + crl + "\n" + b + "\n";
  EXPECT_EQ(detail_net::certificatesNotIn(withCrl, withCrl), crl + "\n");
  EXPECT_EQ(detail_net::certificatesNotIn("no PEM at all", "no PEM at all"), "no PEM at all");
}

TEST_F(UrlSessionTest, CannotConnectToAClosedPort) {
  std::uint16_t closedPort;
  {
    RawServer gone(RawServer::Behaviour::CloseWithoutReply);
    closedPort = gone.port();
  }
  UrlSession session(configuration());
  auto outcome = run(session, request("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  EXPECT_EQ(outcome.errorCode(), UrlErrorCannotConnectToHost);
}

TEST_F(UrlSessionTest, TimesOutOnAStalledPeer) {
  struct Case {
    std::chrono::milliseconds request, resource;
  } cases[] = {{std::chrono::milliseconds(150), std::chrono::hours(1)},
               {std::chrono::hours(1), std::chrono::milliseconds(150)}};
  for (const auto& c : cases) {
    RawServer stalled(RawServer::Behaviour::Stall);
    auto config = configuration();
    config.requestTimeout = c.request;
    config.resourceTimeout = c.resource;
    UrlSession session(config);
    auto outcome = run(session, request(stalled.baseUrl() + "/slow"));
    EXPECT_EQ(outcome.errorCode(), UrlErrorTimedOut);
    // The peer's thread may read the head only after the client has given up, on a loaded
    // machine.
    EXPECT_TRUE(ztk::test::pumpUntil([&] { return stalled.requestsSeen() == 1; }, std::chrono::seconds(5)))
        << stalled.requestsSeen();
  }
}

// A time-out of zero or below is refused before anything is sent; the longest one
// representable is a limit that is never reached, not an overflow into the past.
TEST_F(UrlSessionTest, TimeOutsAtTheEdgesOfTheirRange) {
  using std::chrono::milliseconds;
  struct Case {
    const char* label;
    milliseconds request, resource;
    std::int64_t code;  // 0: the POST is answered
  } cases[] = {
      {"zero request time-out", milliseconds(0), milliseconds(60000), UrlErrorInvalidRequest},
      {"negative request time-out", milliseconds(-1), milliseconds(60000), UrlErrorInvalidRequest},
      {"zero resource time-out", milliseconds(60000), milliseconds(0), UrlErrorInvalidRequest},
      {"longest time-outs", milliseconds::max(), milliseconds::max(), 0},
  };
  for (const auto& c : cases) {
    RawServer peer(RawServer::Behaviour::Reply, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    auto config = configuration();
    config.requestTimeout = c.request;
    config.resourceTimeout = c.resource;
    UrlSession session(config);
    auto post = request(peer.baseUrl() + "/v1/logs", "POST");
    post.body = "batch";
    auto outcome = run(session, post);
    EXPECT_EQ(outcome.errorCode(), c.code)
        << c.label << ": " << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_EQ(outcome.status(), c.code ? 0 : 204) << c.label;
    EXPECT_EQ(peer.requestsSeen(), c.code ? 0 : 1) << c.label;
  }
}

TEST_F(UrlSessionTest, CancelBeforeResumeSendsNothing) {
  UrlSession session(configuration());
  auto [task, outcome] = start(session, request(server.baseUrl() + "/echo"), false);
  task->cancel();
  task->cancel();
  task->resume();
  waitFor(*outcome);
  EXPECT_EQ(outcome->errorCode(), UrlErrorCancelled);
  EXPECT_EQ(task->state(), UrlSessionDataTask::State::Completed);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlSessionTest, CancelDuringTransferFromManyThreadsCompletesOnce) {
  RawServer stalled(RawServer::Behaviour::Stall);
  UrlSession session(configuration());
  auto [task, outcome] = start(session, request(stalled.baseUrl() + "/slow"));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return stalled.requestsSeen() == 1; }));
  std::vector<std::thread> cancellers;
  for (int i = 0; i < 4; ++i) cancellers.emplace_back([task = task] { task->cancel(); });
  for (auto& t : cancellers) t.join();
  waitFor(*outcome);
  EXPECT_EQ(outcome->errorCode(), UrlErrorCancelled);
  EXPECT_FALSE(outcome->response);
}

TEST_F(UrlSessionTest, CancelAfterCompletionChangesNothing) {
  UrlSession session(configuration());
  auto [task, outcome] = start(session, request(server.baseUrl() + "/echo"));
  waitFor(*outcome);
  task->cancel();
  ztk::test::pumpPending();
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_FALSE(outcome->error);
}

TEST_F(UrlSessionTest, ReplacedSessionLetsItsTasksFinishAndSessionsRunSideBySide) {
  auto first = std::make_unique<UrlSession>(configuration());
  UrlSession second(configuration());
  std::vector<std::shared_ptr<Outcome>> outcomes;
  // Few enough connections at once for the local server's short listen queue.
  for (int i = 0; i < 2; ++i) {
    outcomes.push_back(start(*first, request(server.baseUrl() + "/echo")).second);
    outcomes.push_back(start(second, request("https://a.ztk.test/echo")).second);
  }
  first.reset();
  for (const auto& outcome : outcomes) {
    waitFor(*outcome);
    EXPECT_EQ(outcome->status(), 200) << (outcome->error ? outcome->error->localizedDescription() : "");
  }
}

TEST_F(UrlSessionTest, UsesAnHttpProxyForHttps) {
  backend::ConnectProxy proxy;
  auto c = configuration();
  c.proxy = UrlSessionProxy{"127.0.0.1", proxy.port()};
  UrlSession session(c);
  auto outcome = run(session, request(server.baseUrl() + "/echo"));
  ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
  EXPECT_EQ(outcome.status(), 200);
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});

  std::uint16_t closedPort;
  {
    RawServer gone(RawServer::Behaviour::CloseWithoutReply);
    closedPort = gone.port();
  }
  c.proxy = UrlSessionProxy{"127.0.0.1", closedPort};
  UrlSession unreachable(c);
  EXPECT_EQ(run(unreachable, request(server.baseUrl() + "/echo")).errorCode(), UrlErrorCannotConnectToHost);
  c.proxy = UrlSessionProxy{"bad host\r\n", 8080};
  UrlSession malformed(c);
  EXPECT_EQ(run(malformed, request(server.baseUrl() + "/echo")).errorCode(), UrlErrorInvalidRequest);
}

// Completions run on the delegate queue by default; a session that asks for them on the
// engine's thread gets them there, except for a task cancelled from outside, whose
// completion still goes to the delegate queue.
TEST_F(UrlSessionTest, CompletionsRunWhereTheConfigurationSays) {
  struct Case {
    const char* label;
    bool onEngine;
    bool cancel;
    bool expectDelegateQueue;
  } cases[] = {
      {"default", false, false, true},
      {"on the engine", true, false, false},
      {"on the engine, cancelled", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto config = configuration();
    config.deliverOnEngineThread = c.onEngine;
    UrlSession session(config);
    auto [task, outcome] = start(session, request(server.baseUrl() + "/echo"), !c.cancel);
    if (c.cancel) task->cancel();
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return outcome->calls > 0; }, std::chrono::seconds(60)));
    ztk::test::pumpPending();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->onDelegateQueue, c.expectDelegateQueue);
    EXPECT_EQ(outcome->errorCode(), c.cancel ? std::int64_t{UrlErrorCancelled} : 0);
  }
}

// A completion that does not return holds up no transfer: while it waits, the engine's
// other thread takes the transfers over, so that another session's request, started from
// inside that completion or from another thread meanwhile, is still answered on its own
// delegate queue, once, and the waiting completion then sees that answer. The waiting
// request may also follow a quick one whose completion started it, so that the engine's
// watch over the waiting completion was set for the quick one, a moment earlier.
TEST_F(UrlSessionTest, ACompletionThatWaitsHoldsUpNoOtherTransfer) {
  struct Case {
    const char* label;
    bool fromInside, afterAQuickAnswer;
  };
  for (const Case& c :
       {Case{"started from the waiting completion", true, false}, Case{"started from another thread", false, false},
        Case{"started from a completion that follows a quick one", true, true}}) {
    SCOPED_TRACE(c.label);
    const bool fromInside = c.fromInside;
    // Shared with the completions, which may outlive a failed wait.
    struct Progress {
      std::promise<void> waitingRuns, answered;
      std::atomic<int> waitingCalls{0}, otherCalls{0};
      std::atomic<bool> waitingOnQueue{false}, otherOnQueue{false}, otherOk{false}, sawAnswer{false}, done{false};
    };
    auto progress = std::make_shared<Progress>();
    UrlSession waiting(configuration()), other(configuration());
    auto startOther = [&other, progress, url = request(server.baseUrl() + "/echo")] {
      other
          .dataTask(url,
                    [progress, queue = other.delegateQueue()](std::optional<Bytes>, HttpUrlResponsePtr response,
                                                              ErrorPtr error) {
                      progress->otherOnQueue = queue->isCurrent();
                      progress->otherOk = !error && response && response->statusCode == 200;
                      if (++progress->otherCalls == 1) progress->answered.set_value();
                    })
          ->resume();
    };
    auto startWaiting = [&waiting, progress, fromInside, startOther, url = request(server.baseUrl() + "/echo")] {
      waiting
          .dataTask(url,
                    [progress, fromInside, startOther, queue = waiting.delegateQueue()](std::optional<Bytes>,
                                                                                        HttpUrlResponsePtr, ErrorPtr) {
                      ++progress->waitingCalls;
                      progress->waitingOnQueue = queue->isCurrent();
                      if (fromInside) {
                        startOther();
                      } else {
                        progress->waitingRuns.set_value();
                      }
                      // A generous bound only against hanging, as waitFor's.
                      progress->sawAnswer = progress->answered.get_future().wait_for(std::chrono::seconds(60)) ==
                                            std::future_status::ready;
                      progress->done = true;
                    })
          ->resume();
    };
    if (c.afterAQuickAnswer) {
      waiting
          .dataTask(request(server.baseUrl() + "/echo"),
                    [startWaiting](std::optional<Bytes>, HttpUrlResponsePtr, ErrorPtr) { startWaiting(); })
          ->resume();
    } else {
      startWaiting();
    }
    if (!fromInside) {
      progress->waitingRuns.get_future().wait();
      startOther();
    }
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return progress->done.load(); }, std::chrono::seconds(90)));
    EXPECT_TRUE(progress->sawAnswer);
    EXPECT_TRUE(progress->otherOk);
    EXPECT_TRUE(progress->otherOnQueue);
    EXPECT_TRUE(progress->waitingOnQueue);
    ztk::test::pumpPending();
    EXPECT_EQ(progress->waitingCalls, 1);
    EXPECT_EQ(progress->otherCalls, 1);
  }
}

// Chains of requests, each started from the previous one's completion, keep one connection
// each at most: the idle connections between two requests are kept, not closed and opened
// anew. (Fewer is fine: a chain whose first request starts after another's has ended takes
// that one's connection.) The peer keeps every connection as long as the client does (the
// local back-end lets an idle one go after a second, which a loaded machine can reach
// between two requests), so every connection it counts was opened by the session.
TEST_F(UrlSessionTest, RequestChainsReuseOneConnectionEach) {
  constexpr int kChains = 8, kPerChain = 250;
  std::atomic<int> answered{0};
  backend::SocketServer peer([&](int socket) {
    while (!backend::SocketServer::readRequestHead(socket).empty()) {
      ++answered;
      if (!backend::SocketServer::writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
    }
  });
  UrlSession session(configuration());
  auto url = *Url::parse("http://127.0.0.1:" + std::to_string(peer.port()) + "/echo");
  std::atomic<int> finished{0}, failures{0};
  std::function<void(int)> next = [&](int left) {
    session
        .dataTask(UrlRequest(url),
                  [&, left](std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error) {
                    if (error || !response || response->statusCode != 200 || body != Bytes("ok")) ++failures;
                    if (left > 1) {
                      next(left - 1);
                    } else {
                      ++finished;
                    }
                  })
        ->resume();
  };
  for (int i = 0; i < kChains; ++i) next(kPerChain);
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return finished.load() == kChains; }, std::chrono::seconds(60)));
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(answered.load(), kChains * kPerChain);
  EXPECT_LE(peer.connections(), kChains);
}

// A peer on 127.0.0.1 that answers the first request of its first connection and keeps
// that connection, then resets it when the next request arrives, as a server whose
// keep-alive ran out just then. Every later connection gets its one request answered.
class ClosingKeptConnectionPeer {
 public:
  ClosingKeptConnectionPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClosingKeptConnectionPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

 private:
  static std::size_t contentLength(const std::string& head) {
    std::string lower = toLowerAscii(head);
    auto at = lower.find("content-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
  }
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const bool first = connections_.fetch_add(1) == 0;
      std::string head = backend::SocketServer::readRequestHead(fd);
      // What came after the head belongs to the body; read the rest of it.
      std::size_t have = head.size() - (head.find("\r\n\r\n") + 4), want = contentLength(head);
      char buffer[65536];
      while (have < want) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      backend::SocketServer::writeAll(fd, std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") +
                                              (first ? "" : "Connection: close\r\n") + "\r\nok");
      if (first) {
        backend::SocketServer::readRequestHead(fd);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A kept connection that the server resets as the next request goes out costs that request
// nothing: it is sent again on a new connection and answered.
TEST_F(UrlSessionTest, AKeptConnectionResetUnderARequestIsReplacedByANewOne) {
  // Large enough that the body is still being sent when the reset arrives.
  const std::string body(32 << 20, 'b');
  for (const char* method : {"GET", "PUT"}) {
    SCOPED_TRACE(method);
    ClosingKeptConnectionPeer peer;
    UrlSession session(configuration());
    ASSERT_EQ(run(session, request(peer.baseUrl() + "/first")).status(), 200);
    auto second = request(peer.baseUrl() + "/second", method);
    if (std::string(method) == "PUT") second.body = body;
    auto outcome = run(session, second);
    EXPECT_FALSE(outcome.error) << outcome.error->localizedDescription();
    EXPECT_EQ(outcome.status(), 200);
    EXPECT_EQ(peer.connections(), 2);
  }
}

}  // namespace
}  // namespace ztk::platform::test
