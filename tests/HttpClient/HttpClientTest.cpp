// The page-script HTTP client against local servers: schemes, redirects, cookies, header
// fields, the one retry, cancellation, the proxy, and what its logs leave out.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "LocalBackend/SocketServer.h"
#include "Platform/Net/HttpCookie.h"
#include "Services/HttpClient/CookieStorage.h"
#include "Services/HttpClient/HttpClient.h"
#include "Services/Rest/RestBuildSettings.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using backend::RecordedRequest;
using backend::ScriptedAnswer;
using platform::HttpUrlResponsePtr;
using Answer = std::tuple<std::optional<platform::Bytes>, HttpUrlResponsePtr, ErrorPtr>;

const std::string kShop = "https://shop.ztk.test";

class HttpClientTest : public test::BackendFixture {
 protected:
  platform::UrlSessionTestHooks shopHooks(std::uint16_t urlPort = 443) {
    auto hooks = backend.sessionHooks();
    hooks.resolverOverrides.push_back({"shop.ztk.test", urlPort, backend.port()});
    return hooks;
  }
  std::unique_ptr<HttpClient> makeClient(platform::UrlSessionCookies cookies, std::uint16_t urlPort = 443) {
    return std::make_unique<HttpClient>(std::move(cookies), "ScriptAgent/2.0", settings, shopHooks(urlPort));
  }
  Answer fetch(HttpClient& http, const std::string& url, const std::string& method = "GET",
               std::map<std::string, std::string> headers = {}, std::optional<platform::Bytes> body = std::nullopt,
               bool dontFollowRedirects = false, HttpClient::TicketPtr ticket = nullptr) {
    return await<std::optional<platform::Bytes>, HttpUrlResponsePtr, ErrorPtr>(
        [&](auto done) { http.sendDataRecvData(url, method, headers, body, dontFollowRedirects, ticket, done); });
  }
  std::vector<RecordedRequest> seen(const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : backend.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  void answer(const std::string& path, int status, std::string body = "ok",
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    backend.server().route(path, [=](const RecordedRequest&) { return ScriptedAnswer{status, headers, body}; });
  }

  std::shared_ptr<CookieStorage> jar = std::make_shared<CookieStorage>();
  std::unique_ptr<HttpClient> http = makeClient(platform::UrlSessionCookies::store(jar));
};

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreLoaded) {
  answer("/to-file", 302, "", {{"Location", "file:///etc/passwd"}});
  struct Case {
    std::string url;
    std::int64_t code;
  };
  const Case cases[] = {
      {"file:///etc/passwd", platform::UrlErrorBadUrl},  // file URLs are not even parsed
      {"file://localhost/etc/passwd", platform::UrlErrorBadUrl},
      {"ftp://shop.ztk.test/x", platform::UrlErrorUnsupportedUrl},
      {"gopher://shop.ztk.test/", platform::UrlErrorUnsupportedUrl},
      {"not a url", platform::UrlErrorBadUrl},
      {kShop + "/to-file", platform::UrlErrorUnsupportedUrl},  // nor as a redirect target
  };
  for (const auto& c : cases) {
    auto [data, response, error] = fetch(*http, c.url);
    ASSERT_NE(error, nullptr) << c.url;
    EXPECT_EQ(error->domain(), platform::UrlErrorDomain) << c.url;
    EXPECT_EQ(error->code(), c.code) << c.url;
    EXPECT_FALSE(data) << c.url;
  }
  EXPECT_EQ(backend.requests().size(), 1u) << "only the redirecting page was asked";
}

TEST_F(HttpClientTest, RedirectsAreFollowedUnlessTheScriptSaysNot) {
  answer("/moved", 302, "", {{"Location", "/target"}});
  answer("/target", 200, "arrived");

  auto [data, response, error] = fetch(*http, kShop + "/moved", "GET", {}, std::nullopt, true);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->statusCode, 302);
  EXPECT_EQ(response->headerFields.at("location"), "/target");
  EXPECT_EQ(codeOf(error), ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(std::any_cast<std::int64_t>(error->userInfo().at(ErrorUserInfoStatusCodeKey)), 302);
  EXPECT_TRUE(seen("/target").empty());

  auto [followed, finalResponse, followedError] = fetch(*http, kShop + "/moved");
  EXPECT_EQ(followed, "arrived");
  ASSERT_NE(finalResponse, nullptr);
  EXPECT_EQ(finalResponse->url.absoluteString(), kShop + "/target");
  EXPECT_EQ(followedError, nullptr);
}

TEST_F(HttpClientTest, CookiesStayInTheClientsOwnJar) {
  answer("/login", 200, "in", {{"Set-Cookie", "sid=s3cr3t; Path=/; Secure"}});
  answer("/page", 200, "page");
  fetch(*http, kShop + "/login");
  fetch(*http, kShop + "/page");
  ASSERT_EQ(jar->cookies().size(), 1u);
  EXPECT_EQ(jar->cookies()[0]->value(), "s3cr3t");
  EXPECT_EQ(seen("/page").back().header("Cookie"), "sid=s3cr3t");
  for (const auto& shared : platform::InMemoryHttpCookieStorage::shared()->cookies()) {
    EXPECT_NE(shared->value(), "s3cr3t") << "never in the shared store";
  }

  // Another client with its own jar sees none of them; one without cookies keeps none.
  auto otherJar = std::make_shared<CookieStorage>();
  auto other = makeClient(platform::UrlSessionCookies::store(otherJar));
  fetch(*other, kShop + "/page");
  EXPECT_FALSE(seen("/page").back().hasHeader("Cookie"));
  auto none = makeClient(platform::UrlSessionCookies::none());
  fetch(*none, kShop + "/login");
  fetch(*none, kShop + "/page");
  EXPECT_FALSE(seen("/page").back().hasHeader("Cookie"));
  EXPECT_TRUE(otherJar->cookies().empty());
  EXPECT_EQ(jar->cookies().size(), 1u);
}

TEST_F(HttpClientTest, SendsTheScriptsRequestAndNoSdkHeaders) {
  answer("/api", 200, "{}");
  settings.setUserTokens(std::make_shared<UserTokens>("access-1", "refresh-1"));
  const std::string controlled = std::string("https://") + settings::contentHost + "/api";
  auto [data, response, error] =
      fetch(*http, controlled, "POST", {{"Content-Type", "text/plain"}, {"X-Script", "1"}}, platform::Bytes("a=1"));
  EXPECT_EQ(error, nullptr);
  auto r = seen("/api").back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "a=1");
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("X-Script"), "1");
  EXPECT_EQ(r.header("User-Agent"), "ScriptAgent/2.0");
  for (const char* sdkHeader : {"Authorization", "x-kvr-sdk-key", "x-kvr-api-key", "x-kvr-device-id"}) {
    EXPECT_FALSE(r.hasHeader(sdkHeader)) << sdkHeader;
  }

  fetch(*http, kShop + "/api", "GET", {{"User-Agent", "Own/1"}});
  EXPECT_EQ(seen("/api").back().header("User-Agent"), "Own/1") << "the script's own wins for its fetch";
  fetch(*http, kShop + "/api");
  EXPECT_EQ(seen("/api").back().header("User-Agent"), "ScriptAgent/2.0");
  http->setUserAgent("Channel/3");
  fetch(*http, kShop + "/api");
  EXPECT_EQ(seen("/api").back().header("User-Agent"), "Channel/3");
  EXPECT_EQ(http->userAgent(), "Channel/3");
}

// Each case answers the listed statuses in turn, then 200.
TEST_F(HttpClientTest, RetriesOnceOnTheTransportsStatuses) {
  struct Case {
    std::string method;
    std::vector<int> statuses;
    std::size_t requests;
    std::int64_t status;  // of the final answer
  };
  const Case cases[] = {
      {"GET", {503}, 2, 200}, {"POST", {500, 502}, 2, 502}, {"PATCH", {429}, 2, 200},    {"PUT", {501}, 1, 501},
      {"GET", {401}, 1, 401}, {"DELETE", {404}, 1, 404},    {"GET", {408, 504}, 2, 504}, {"POST", {425}, 2, 200},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string path = "/flaky-" + std::to_string(round++);
    auto pending = std::make_shared<std::deque<int>>(c.statuses.begin(), c.statuses.end());
    auto mutex = std::make_shared<std::mutex>();
    backend.server().route(path, [pending, mutex](const RecordedRequest&) {
      std::lock_guard lock(*mutex);
      int status = 200;
      if (!pending->empty()) {
        status = pending->front();
        pending->pop_front();
      }
      return ScriptedAnswer{status, {}, "body " + std::to_string(status)};
    });
    // The local server leaves the body of a GET unread, so only other methods carry one.
    const bool withBody = c.method != "GET";
    auto [data, response, error] =
        fetch(*http, kShop + path, c.method, {}, withBody ? std::optional<platform::Bytes>("x") : std::nullopt);
    EXPECT_EQ(seen(path).size(), c.requests) << c.method << " " << path;
    ASSERT_NE(response, nullptr) << path;
    EXPECT_EQ(response->statusCode, c.status) << path;
    EXPECT_EQ(data, "body " + std::to_string(c.status)) << "bytes come with an error too";
    EXPECT_EQ(codeOf(error), c.status == 200 ? 0 : std::int64_t{ErrorCodeNetworkRequestFailed}) << path;
    for (const auto& r : seen(path)) EXPECT_EQ(r.body, withBody ? "x" : "") << "the same body each time";
  }
}

TEST_F(HttpClientTest, ACancelledTicketEndsTheFetchWithoutAnAnswer) {
  auto cancelled = std::make_shared<CancellationTicket>();
  cancelled->cancel();
  auto [data, response, error] = fetch(*http, kShop + "/never", "GET", {}, std::nullopt, false, cancelled);
  EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_TRUE(backend.requests().empty());

  backend::RawServer stalling(backend::RawServer::Behaviour::Stall);
  auto ticket = std::make_shared<CancellationTicket>();
  auto [stalled, stalledResponse, stalledError] =
      await<std::optional<platform::Bytes>, HttpUrlResponsePtr, ErrorPtr>([&](auto done) {
        http->sendDataRecvData(stalling.baseUrl() + "/slow", "GET", {}, std::nullopt, false, ticket, done);
        ASSERT_TRUE(test::pumpUntil([&] { return stalling.requestsSeen() == 1; }));
        ticket->cancel();
      });
  EXPECT_EQ(codeOf(stalledError), ErrorCodeOperationCanceled);
  EXPECT_EQ(stalledResponse, nullptr);
}

TEST_F(HttpClientTest, LogsNameOnlyTheSchemeAndHost) {
  answer("/account/private-path", 500, "secret body text");
  fetch(*http, kShop + "/account/private-path?token=abc123");
  EXPECT_TRUE(logger->contains("failed with status 500"));
  EXPECT_TRUE(logger->contains(kShop));
  for (const char* hidden : {"private-path", "abc123", "secret body text"}) {
    EXPECT_FALSE(logger->contains(hidden)) << hidden;
  }
}

TEST_F(HttpClientTest, FetchesGoThroughTheConfiguredProxy) {
  backend::ConnectProxy proxy;
  answer("/p", 200, "via");
  auto proxied = makeClient(platform::UrlSessionCookies::none(), backend.port());
  const std::string url = "https://shop.ztk.test:" + std::to_string(backend.port()) + "/p";
  settings.setProxyHost("127.0.0.1");
  settings.setProxyPort(Json(proxy.port()));
  auto [data, response, error] = fetch(*proxied, url);
  EXPECT_EQ(data, "via");
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(backend.port())});

  settings.setProxyPort(Json("not a number"));
  fetch(*proxied, url);
  EXPECT_EQ(proxy.targets().size(), 1u) << "no proxy without a port number";
}

// A script reaches what a web page could: nothing on this machine or its private networks,
// whatever the host's spelling and also when a public-looking name resolves there. Here the
// local back-end's allowance is taken away, so shop.ztk.test (sent to 127.0.0.1 by the
// resolver override) is such a name too.
TEST_F(HttpClientTest, NonPublicAddressesAreRefusedBeforeConnecting) {
  answer("/p", 200, "local secret");
  auto hooks = shopHooks();
  hooks.allowNonPublicAddresses = false;
  HttpClient strict(platform::UrlSessionCookies::store(jar), "ScriptAgent/2.0", settings, hooks);
  const std::string port = ":" + std::to_string(backend.port());
  const std::string cases[] = {
      kShop + "/p",  // a name that resolves to loopback
      "https://localhost" + port + "/p",
      "https://LocalHost." + port + "/p",
      "https://127.0.0.1" + port + "/p",
      "https://127.1" + port + "/p",
      "https://0x7f000001" + port + "/p",
      "https://2130706433" + port + "/p",
      "https://0177.0.0.1" + port + "/p",
      "https://[::ffff:127.0.0.1]" + port + "/p",
      "https://[::1]" + port + "/p",
      "https://0.0.0.0" + port + "/p",
      "http://169.254.169.254/latest/meta-data/",
      "http://10.1.2.3/",
      "http://172.16.0.1/",
      "http://192.168.1.1/",
      "http://100.64.0.1/",
      "http://[fe80::1]/",
      "http://[fd12:3456::1]/",
  };
  for (const auto& url : cases) {
    auto [data, response, error] = fetch(strict, url);
    ASSERT_NE(error, nullptr) << url;
    EXPECT_EQ(error->domain(), platform::UrlErrorDomain) << url;
    EXPECT_EQ(error->code(), platform::UrlErrorNonPublicAddress) << url;
    EXPECT_EQ(response, nullptr) << url;
    EXPECT_FALSE(data) << url;
  }
  EXPECT_TRUE(backend.requests().empty()) << "nothing reached the local server";

  // A connection another session keeps open to the same place is not a way around it.
  fetch(*http, kShop + "/p");
  ASSERT_EQ(seen("/p").size(), 1u);
  auto [data, response, error] = fetch(strict, kShop + "/p");
  EXPECT_EQ(codeOf(error), platform::UrlErrorNonPublicAddress);
  EXPECT_EQ(seen("/p").size(), 1u);
}

// Through a proxy, which resolves names itself, a host written as such an address is refused,
// at the first hop and at every redirect.
TEST_F(HttpClientTest, ThroughAProxyHostsWrittenAsNonPublicAddressesAreRefused) {
  backend::ConnectProxy proxy;
  const std::string port = ":" + std::to_string(backend.port());
  answer("/p", 200, "via");
  answer("/to-local", 302, "", {{"Location", "https://127.0.0.1" + port + "/p"}});
  auto hooks = shopHooks(backend.port());
  hooks.allowNonPublicAddresses = false;
  HttpClient strict(platform::UrlSessionCookies::none(), "ScriptAgent/2.0", settings, hooks);
  settings.setProxyHost("127.0.0.1");
  settings.setProxyPort(Json(proxy.port()));

  auto [data, response, error] = fetch(strict, "https://shop.ztk.test" + port + "/p");
  EXPECT_EQ(data, "via") << "a name goes to the proxy";
  for (const std::string& url : {"https://0x7f000001" + port + "/p", "https://shop.ztk.test" + port + "/to-local"}) {
    auto [refusedData, refusedResponse, refusedError] = fetch(strict, url);
    EXPECT_EQ(codeOf(refusedError), platform::UrlErrorNonPublicAddress) << url;
  }
  EXPECT_EQ(seen("/to-local").size(), 1u);
  EXPECT_EQ(seen("/p").size(), 1u) << "the redirect's target was never asked";
}

TEST_F(HttpClientTest, ARedirectFromHttpsToHttpIsRefused) {
  backend::LocalServer plain(backend::LocalServer::Options{.tls = false});
  plain.route("/landed", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "in the clear"}; });
  plain.start();
  auto hooks = shopHooks();
  hooks.resolverOverrides.push_back({"shop.ztk.test", plain.port(), plain.port()});
  HttpClient client(platform::UrlSessionCookies::store(jar), "ScriptAgent/2.0", settings, hooks);
  const std::string insecure = "http://shop.ztk.test:" + std::to_string(plain.port()) + "/landed";
  answer("/down", 302, "", {{"Location", insecure}});
  answer("/up", 200, "secure");
  plain.route("/up", [](const RecordedRequest&) { return ScriptedAnswer{302, {{"Location", kShop + "/up"}}, ""}; });

  auto [data, response, error] = fetch(client, kShop + "/down");
  EXPECT_EQ(codeOf(error), platform::UrlErrorInsecureRedirect);
  EXPECT_EQ(response, nullptr);
  EXPECT_TRUE(plain.requests().empty());

  // The script still sees the redirect itself when it follows none, and http to https is fine.
  auto [manual, manualResponse, manualError] = fetch(client, kShop + "/down", "GET", {}, std::nullopt, true);
  ASSERT_NE(manualResponse, nullptr);
  EXPECT_EQ(manualResponse->statusCode, 302);
  auto [upgraded, upgradedResponse, upgradedError] =
      fetch(client, "http://shop.ztk.test:" + std::to_string(plain.port()) + "/up");
  EXPECT_EQ(upgraded, "secure");
  EXPECT_EQ(upgradedError, nullptr);
  EXPECT_TRUE(seen("/landed").empty());
}

TEST_F(HttpClientTest, HeaderFieldsAPageMayNotSetAreRefusedBeforeSending) {
  answer("/h", 200, "ok");
  struct Case {
    std::string name;
    std::string value;
  };
  const Case refused[] = {
      {"Host", "internal.service"},
      {"host", "x"},
      {"Content-Length", "0"},
      {"Connection", "close"},
      {"Transfer-Encoding", "chunked"},
      {"Cookie", "sid=planted"},
      {"Cookie2", "x"},
      {"Set-Cookie", "a=b"},
      {"Accept-Charset", "utf-8"},
      {"Accept-Encoding", "identity"},
      {"Access-Control-Request-Method", "PUT"},
      {"Access-Control-Request-Private-Network", "true"},
      {"Date", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"DNT", "1"},
      {"Expect", "100-continue"},
      {"Keep-Alive", "timeout=5"},
      {"Origin", "https://bank.test"},
      {"Referer", "https://bank.test/"},
      {"TE", "trailers"},
      {"Trailer", "X"},
      {"Upgrade", "websocket"},
      {"Via", "1.1 proxy"},
      {"Proxy-Authorization", "Basic eA=="},
      {"proxy-anything", "x"},
      {"Sec-Fetch-Site", "same-origin"},
      {"X-HTTP-Method-Override", "TRACE"},
      {"X-HTTP-Method", "get, connect"},
      {"X-Method-Override", " track "},
  };
  for (const auto& c : refused) {
    auto [data, response, error] = fetch(*http, kShop + "/h", "GET", {{c.name, c.value}});
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->code(), platform::UrlErrorInvalidRequest) << c.name;
    EXPECT_NE(error->localizedDescription().find(c.name), std::string::npos) << c.name;
    EXPECT_EQ(response, nullptr) << c.name;
  }
  EXPECT_TRUE(seen("/h").empty());

  // Fields a page may set go out; "Cookie" too where no jar owns the cookies.
  const Case allowed[] = {{"X-HTTP-Method-Override", "PATCH"}, {"X-Script", "1"}, {"Accept", "text/html"}};
  for (const auto& c : allowed) {
    auto [data, response, error] = fetch(*http, kShop + "/h", "GET", {{c.name, c.value}});
    EXPECT_EQ(error, nullptr) << c.name;
    EXPECT_EQ(seen("/h").back().header(c.name), c.value) << c.name;
  }
  auto withoutJar = makeClient(platform::UrlSessionCookies::none());
  auto [data, response, error] = fetch(*withoutJar, kShop + "/h", "GET", {{"Cookie", "own=1"}});
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(seen("/h").back().header("Cookie"), "own=1");
}

}  // namespace
}  // namespace ztk::detail
