#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "LocalBackend/SocketServer.h"
#include "Platform/Net/UrlError.h"
#include "RestFixture.h"
#include "Services/Rest/RestException.h"
#include "Store/TempDirectory.h"
#include "ZandrelTetherKit/Errors.h"

namespace ztk::detail::test {
namespace {

using backend::RecordedRequest;
using backend::ScriptedAnswer;

const std::vector<std::string> kStartupHeaders = {"x-kvr-os",   "x-kvr-device",      "x-kvr-device-id",
                                                  "x-kvr-app",  "x-kvr-app-version", "x-kvr-locale",
                                                  "user-agent", "x-kvr-sdk",         "x-kvr-sdk-version"};
const std::vector<std::string> kSecretHeaders = {"x-kvr-sdk-key", "x-kvr-api-key", "authorization"};

class RestHeadersTest : public RestFixture {};

TEST_F(RestHeadersTest, ControlledHostsGetEveryHeader) {
  server.route("/h", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "{}", "application/json"}; });
  settings.setApiKey("api-key-1");
  settings.setUserTokens(std::make_shared<UserTokens>("access-1", "refresh-1"));
  for (const auto& url : {contentUrl("/h"), accountUrl("/h")}) {
    server.clearRequests();
    EXPECT_EQ(getJson(url).code(), 0) << url;
    auto seen = requestsTo("/h");
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    const auto v = startupValues();
    EXPECT_EQ(r.header("x-kvr-os"), "ios");
    EXPECT_EQ(r.header("x-kvr-device"), v.device);
    EXPECT_EQ(r.header("x-kvr-device-id"), v.deviceId);
    EXPECT_EQ(r.header("x-kvr-app"), v.app);
    EXPECT_EQ(r.header("x-kvr-app-version"), v.appVersion);
    EXPECT_EQ(r.header("x-kvr-locale"), v.locale);
    EXPECT_EQ(r.header("User-Agent"), v.userAgent.get());
    EXPECT_EQ(r.header("x-kvr-sdk"), v.sdk);
    EXPECT_EQ(r.header("x-kvr-sdk-version"), v.sdkVersion);
    EXPECT_EQ(r.header("x-kvr-sdk-key"), settings::defaultAppToken);
    EXPECT_EQ(r.header("x-kvr-api-key"), "api-key-1");
    EXPECT_EQ(r.header("Authorization"), "Bearer access-1");
  }
}

// The user agent may still be being worked out when the transport is made: it is asked for
// once, by the first request, and every request of either kind carries it.
TEST_F(RestHeadersTest, TheUserAgentIsAskedForAtTheFirstRequest) {
  server.route("/h", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "{}", "application/json"}; });
  auto values = startupValues();
  std::atomic<int> asked{0};
  values.userAgent = DeferredText([&] {
    ++asked;
    return std::string("Later/2.0");
  });
  RestService later(settings, values, hooks());
  EXPECT_EQ(asked, 0);
  for (const auto& url : {contentUrl("/h"), server.baseUrl() + "/h", contentUrl("/h")}) {
    server.clearRequests();
    auto outcome = run([&](auto o) { later.getRecvData(url, nullptr, intoData(o)); });
    EXPECT_EQ(outcome.code(), 0) << url;
    auto seen = requestsTo("/h");
    ASSERT_EQ(seen.size(), 1u) << url;
    EXPECT_EQ(seen[0].header("User-Agent"), "Later/2.0") << url;
  }
  EXPECT_EQ(asked, 1);
}

TEST_F(RestHeadersTest, OtherHostsGetTheUserAgentAlone) {
  server.route("/h", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "x"}; });
  backend::LocalServer plain(backend::LocalServer::Options{.tls = false});
  plain.route("/h", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "x"}; });
  plain.start();
  settings.setApiKey("api-key-1");
  settings.setUserTokens(std::make_shared<UserTokens>("access-1", "refresh-1"));
  auto h = hooks();
  h.resolverOverrides.push_back({settings::contentHost, 80, plain.port()});
  RestService withPlain(settings, startupValues(), h);

  struct Case {
    std::string url;
    backend::LocalServer* answering;
  };
  const std::vector<Case> cases = {
      {"https://" + bareAccountDomain() + "/h", &server},
      {"https://a.ztk.test/h", &server},
      {server.baseUrl() + "/h", &server},
      // Plain HTTP to a controlled host would carry the secrets in clear text.
      {std::string("http://") + settings::contentHost + "/h", &plain},
  };
  for (const auto& c : cases) {
    c.answering->clearRequests();
    auto outcome = run([&](auto o) { withPlain.getRecvData(c.url, nullptr, intoData(o)); });
    EXPECT_EQ(outcome.code(), 0) << c.url;
    auto seen = c.answering->requests();
    ASSERT_EQ(seen.size(), 1u) << c.url;
    EXPECT_EQ(seen[0].header("User-Agent"), startupValues().userAgent.get()) << c.url;
    for (const auto& name : kStartupHeaders) {
      if (name != "user-agent") {
        EXPECT_FALSE(seen[0].hasHeader(name)) << c.url << " " << name;
      }
    }
    for (const auto& name : kSecretHeaders) EXPECT_FALSE(seen[0].hasHeader(name)) << c.url << " " << name;
  }
}

TEST_F(RestHeadersTest, AuthorizationFollowsTheTokens) {
  struct Case {
    UserTokensPtr tokens;
    bool includeAuthorization;
    std::optional<std::string> expected;
    bool recordsTokens;
  };
  auto empty = std::make_shared<UserTokens>("", "r");
  auto missing = std::make_shared<UserTokens>(std::nullopt, "r");
  auto set = std::make_shared<UserTokens>("tok", "r");
  const std::vector<Case> cases = {
      {nullptr, true, std::nullopt, false}, {empty, true, std::nullopt, true}, {missing, true, std::nullopt, true},
      {set, true, "Bearer tok", true},      {set, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    settings.setUserTokens(c.tokens);
    auto request = service->createRequestWithUrl(contentUrl("/x"), c.includeAuthorization);
    ASSERT_TRUE(request);
    auto it = request->request.headers.find("Authorization");
    EXPECT_EQ(it == request->request.headers.end() ? std::nullopt : std::optional<std::string>(it->second), c.expected);
    EXPECT_EQ(request->userTokens, c.recordsTokens ? c.tokens : nullptr);
    EXPECT_EQ(request->request.method, "GET");
    EXPECT_FALSE(request->request.followRedirects);
  }
  // An empty API key is not sent; an uncontrolled request records no tokens.
  settings.setApiKey("");
  auto request = service->createRequestWithUrl(contentUrl("/x"), true);
  EXPECT_EQ(request->request.headers.count("x-kvr-api-key"), 0u);
  auto other = service->createRequestWithUrl("https://a.ztk.test/x", true);
  EXPECT_FALSE(other->userTokens);
  EXPECT_EQ(other->request.headers.size(), 1u);
  EXPECT_TRUE(other->request.followRedirects);
  EXPECT_FALSE(service->createRequestWithUrl("not a url", true));
}

TEST_F(RestHeadersTest, ControlledRequestsDoNotFollowRedirectsAway) {
  server.route("/moved", [](const RecordedRequest&) {
    return ScriptedAnswer{302, {{"Location", "https://a.ztk.test/landing"}}, ""};
  });
  server.route("/landing", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "x"}; });
  settings.setApiKey("api-key-1");
  auto outcome = getData(contentUrl("/moved"));
  EXPECT_TRUE(ztk::Errors::isError(outcome.error, ztk::ErrorCodeNetworkRequestFailed));
  EXPECT_TRUE(requestsTo("/landing").empty());
}

// One row of the status table: what the answer's status gives the JSON verbs, and how many
// attempts it takes.
struct StatusCase {
  int status;
  std::string body;
  std::string contentType;
  std::string domain;  // "" for no error
  std::int64_t code;
  bool json;  // a JSON value reaches the caller
  int attempts;
  std::string logged;  // a log line that must appear, or ""
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.status; }

class RestStatusTest : public RestFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RestStatusTest, MapsTheStatus) {
  const auto& c = GetParam();
  server.route("/s", [&](const RecordedRequest&) { return ScriptedAnswer{c.status, {}, c.body, c.contentType}; });
  auto outcome = getJson(contentUrl("/s"));
  EXPECT_TRUE(outcome.onMainQueue);
  EXPECT_EQ(requestsTo("/s").size(), std::size_t(c.attempts));
  if (c.domain.empty()) {
    EXPECT_FALSE(outcome.error) << outcome.error->domain() << " " << outcome.code() << " "
                                << outcome.error->localizedDescription();
  } else {
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), c.domain);
    EXPECT_EQ(outcome.error->code(), c.code);
  }
  if (c.code == ztk::ErrorCodeNetworkRequestFailed) {
    EXPECT_EQ(std::any_cast<std::int64_t>(outcome.error->userInfo().at(ztk::ErrorUserInfoStatusCodeKey)),
              std::int64_t(c.status));
  }
  EXPECT_EQ(outcome.json.has_value(), c.json);
  if (!c.logged.empty()) {
    auto lines = logger->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.logged), lines.end()) << c.logged;
  }
}

const std::string kPublic = ztk::ErrorDomain;
const std::string kInternal = InternalErrorDomain;
const std::string kBodyJson = R"({"Title":"T","Message":"M"})";

INSTANTIATE_TEST_SUITE_P(
    Statuses, RestStatusTest,
    ::testing::Values(
        StatusCase{200, "{\"a\":1}", "application/json", "", 0, true, 1, ""},
        StatusCase{204, "", "text/plain", "", 0, false, 1, ""},
        StatusCase{299, "[1]", "text/plain", "", 0, true, 1, ""},
        StatusCase{200, "not json", "text/plain", "", 0, false, 1, ""},
        StatusCase{205, "{}", "application/json", kInternal, -1000001, false, 1, ""},
        StatusCase{401, "{}", "application/json", kPublic, -10003, false, 1, ""},
        StatusCase{410, "", "text/plain", kPublic, -10001, false, 1, ""},
        StatusCase{432, "nothing here", "text/plain", kPublic, -20007, false, 1, ""},
        StatusCase{433, "{\"b\":2}", "application/json", "", 0, true, 1, ""},
        StatusCase{434, "{}", "application/json", "", 0, true, 1, ""},
        StatusCase{435, "{}", "application/json", "", 0, true, 1, ""},
        StatusCase{436, kBodyJson, "application/json", kInternal, -1000002, false, 1, "error T - M"},
        StatusCase{437, kBodyJson, "application/json; charset=utf-8", kPublic, -20004, false, 1, "error T - M"},
        StatusCase{438, "plain words", "text/plain", kPublic, -20005, false, 1, "error (null) - plain words"},
        StatusCase{439, "[1,2]", "application/json", kPublic, -20006, false, 1, "error (null) - [1,2]"},
        StatusCase{503, "", "text/plain", kPublic, -10002, false, 2, ""},
        StatusCase{400, "", "text/plain", kPublic, -10003, false, 1, ""},
        StatusCase{404, "", "text/plain", kPublic, -10003, false, 1, ""},
        StatusCase{408, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{425, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{429, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{500, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{501, "", "text/plain", kPublic, -10003, false, 1, ""},
        StatusCase{502, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{504, "", "text/plain", kPublic, -10003, false, 2, ""},
        StatusCase{599, "", "text/plain", kPublic, -10003, false, 1, ""}));

class RestTransportTest : public RestFixture {};

TEST_F(RestTransportTest, ARetryThatSucceedsCompletesWithItsAnswer) {
  std::atomic<int> calls{0};
  server.route("/flaky", [&](const RecordedRequest&) {
    return ++calls == 1 ? ScriptedAnswer{502, {}, ""} : ScriptedAnswer{200, {}, "{\"ok\":true}", "application/json"};
  });
  auto outcome = getJson(contentUrl("/flaky"));
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.json, (Json{{"ok", true}}));
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(RestTransportTest, FailedAnswersStillHandTheirBytesToTheDataVerbs) {
  server.route("/gone", [](const RecordedRequest&) { return ScriptedAnswer{404, {}, "missing"}; });
  auto outcome = getData(contentUrl("/gone"));
  EXPECT_EQ(outcome.code(), ztk::ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(outcome.data, "missing");
}

TEST_F(RestTransportTest, VerbsSendTheirMethodAndBody) {
  server.route("/v", [](const RecordedRequest& r) {
    return ScriptedAnswer{200, {}, "\"" + r.method + "\"", "application/json"};
  });
  using Send = std::function<void(RestService&, RestService::JsonCompletion)>;
  const std::string url = contentUrl("/v");
  const std::optional<std::string> type = "application/octet-stream";
  const platform::Bytes bytes = "raw\x01";
  struct Case {
    std::string method;
    Send send;
    std::string body;
    std::string contentType;  // "" when none is sent
  };
  const Json value = {{"k", "v"}};
  const std::vector<Case> cases = {
      {"GET", [&](RestService& s, auto c) { s.getRecvJson(url, nullptr, c); }, "", ""},
      {"POST", [&](RestService& s, auto c) { s.postDataRecvJson(url, type, bytes, nullptr, c); }, bytes, *type},
      {"PUT", [&](RestService& s, auto c) { s.putDataRecvJson(url, type, bytes, nullptr, c); }, bytes, *type},
      {"PATCH", [&](RestService& s, auto c) { s.patchDataRecvJson(url, type, std::nullopt, nullptr, c); }, "", ""},
      {"DELETE", [&](RestService& s, auto c) { s.deleteDataRecvJson(url, type, bytes, nullptr, c); }, bytes, *type},
      {"POST", [&](RestService& s, auto c) { s.postJsonRecvJson(url, value, nullptr, c); }, value.dump(),
       "application/json"},
      {"PUT", [&](RestService& s, auto c) { s.putJsonRecvJson(url, std::nullopt, nullptr, c); }, "null",
       "application/json"},
      {"PATCH", [&](RestService& s, auto c) { s.patchJsonRecvJson(url, value, nullptr, c); }, value.dump(),
       "application/json"},
      {"DELETE", [&](RestService& s, auto c) { s.deleteJsonRecvJson(url, value, nullptr, c); }, value.dump(),
       "application/json"},
  };
  for (const auto& c : cases) {
    server.clearRequests();
    auto outcome = run([&](auto o) { c.send(*service, intoJson(o)); });
    EXPECT_FALSE(outcome.error) << c.method;
    EXPECT_EQ(outcome.json, Json(c.method));
    auto seen = requestsTo("/v");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, c.body) << c.method;
    EXPECT_EQ(seen[0].header("Content-Type"), c.contentType) << c.method;
  }

  // The data forms: the same methods with the answer's bytes.
  using SendData = std::function<void(RestService&, RestService::DataCompletion)>;
  const std::vector<std::pair<std::string, SendData>> dataCases = {
      {"GET", [&](RestService& s, auto c) { s.getRecvData(url, nullptr, c); }},
      {"POST", [&](RestService& s, auto c) { s.postDataRecvData(url, type, bytes, nullptr, c); }},
      {"PUT", [&](RestService& s, auto c) { s.putDataRecvData(url, type, bytes, nullptr, c); }},
      {"PATCH", [&](RestService& s, auto c) { s.patchDataRecvData(url, type, bytes, nullptr, c); }},
      {"DELETE", [&](RestService& s, auto c) { s.deleteDataRecvData(url, type, bytes, nullptr, c); }},
  };
  for (const auto& [method, send] : dataCases) {
    auto outcome = run([&](auto o) { send(*service, intoData(o)); });
    EXPECT_EQ(outcome.data, "\"" + method + "\"");
    EXPECT_TRUE(outcome.onMainQueue);
  }
}

TEST_F(RestTransportTest, BadInputFailsWithoutSending) {
  auto badUrl = run([&](auto o) { service->getRecvJson("no url at all", nullptr, intoJson(o)); });
  ASSERT_TRUE(badUrl.error);
  EXPECT_EQ(badUrl.error->domain(), platform::UrlErrorDomain);
  EXPECT_EQ(badUrl.code(), platform::UrlErrorBadUrl);

  auto badJson =
      run([&](auto o) { service->postJsonRecvJson(contentUrl("/v"), Json("\xff\xfe"), nullptr, intoJson(o)); });
  EXPECT_EQ(badJson.code(), ztk::ErrorCodeInvalidArgument);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RestTransportTest, ACancelledTicketSendsNothing) {
  auto ticket = std::make_shared<CancellationTicket>();
  ticket->cancel();
  auto outcome = getJson(contentUrl("/never"), ticket);
  EXPECT_EQ(outcome.code(), ztk::ErrorCodeOperationCanceled);
  EXPECT_TRUE(outcome.onMainQueue);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RestTransportTest, CancellingARunningRequestEndsIt) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> entered{false};
  server.route("/slow", [&, released](const RecordedRequest&) {
    entered = true;
    released.wait_for(std::chrono::seconds(10));
    return ScriptedAnswer{200, {}, "{}", "application/json"};
  });
  auto ticket = std::make_shared<CancellationTicket>();
  auto outcome = std::make_shared<Outcome>();
  service->getRecvJson(contentUrl("/slow"), ticket, intoJson(outcome));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return entered.load(); }));
  ticket->cancel();
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return outcome->calls > 0; }));
  release.set_value();
  EXPECT_EQ(outcome->code(), ztk::ErrorCodeOperationCanceled);
  EXPECT_EQ(requestsTo("/slow").size(), 1u);
}

// A peer that never stops sending ends the call with the session's size error once the
// transport's limit is passed; the transport hangs up and keeps nothing of it.
TEST_F(RestTransportTest, AnEndlessAnswerFailsAtTheTransportsLimit) {
  backend::RawServer endless(backend::RawServer::Behaviour::Endless, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                             std::string(64 * 1024, 'x'));
  auto outcome = getData(endless.baseUrl() + "/image.png");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain(), platform::UrlErrorDomain);
  EXPECT_EQ(outcome.code(), platform::UrlErrorDataLengthExceedsMaximum);
  EXPECT_FALSE(outcome.data);
  EXPECT_EQ(service->session()->configuration().maximumAnswerSize, RestService::kMaximumAnswerSize);
  EXPECT_TRUE(ztk::test::pumpUntil([&] { return endless.streamsEnded() == 1; }));
}

// Known fault: the byte limit bounded bytes, not what they decode into: 3 MB of "[{},{},...]"
// became a million records. An answer with more elements in one list or object, or more
// values in all, than the transport accepts fails like an answer over the byte limit, before
// anything is decoded; an answer within both decodes as ever.
TEST_F(RestTransportTest, AnswersThatWouldDecodeIntoTooMuchFailBeforeDecoding) {
  const std::size_t most = RestService::kMaximumAnswerListLength;
  auto repeated = [](std::size_t n, const std::string& element, const char* open = "[", const char* close = "]") {
    std::string text = open;
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + element;
    return text + close;
  };
  // An object of `n` members, all of one name: the members are counted as the text has them,
  // and 100,000 different names would cost the test server seconds to compress.
  auto members = [&](std::size_t n) { return repeated(n, R"("k":0)", "{", "}"); };
  // Lists of lists of zeros: 1 value for the top, one per list and one per zero.
  auto lists = [&](std::size_t count, std::size_t last) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + repeated(i + 1 < count ? most : last, "0");
    return text + "]";
  };
  struct Case {
    const char* what;
    std::string body;
    bool refused;
  };
  const Case cases[] = {
      {"as many empty objects as a list may hold", repeated(most, "{}"), false},
      {"one more", repeated(most + 1, "{}"), true},
      {"one more, inside an object", R"({"data":)" + repeated(most + 1, "1") + "}", true},
      {"an object with one member more", members(most + 1), true},
      {"commas and brackets inside texts are no elements", repeated(most, R"("a,b,[c],{d}")"), false},
      {"an escaped quote does not end a text", repeated(most, R"("\",\"")"), false},
      {"as many values as an answer may hold", lists(10, most - 11), false},
      {"one value more", lists(10, most - 10), true},
  };
  for (const auto& c : cases) {
    server.route("/big", [body = c.body](const RecordedRequest&) {
      return ScriptedAnswer{200, {}, body, "application/json"};
    });
    auto outcome = getJson(contentUrl("/big"));
    if (c.refused) {
      ASSERT_TRUE(outcome.error) << c.what;
      EXPECT_EQ(outcome.error->domain(), platform::UrlErrorDomain) << c.what;
      EXPECT_EQ(outcome.code(), platform::UrlErrorDataLengthExceedsMaximum) << c.what;
      EXPECT_FALSE(outcome.json) << c.what;
    } else {
      EXPECT_EQ(outcome.error, nullptr) << c.what;
      ASSERT_TRUE(outcome.json) << c.what;
      EXPECT_TRUE(outcome.json->is_structured()) << c.what;
    }
  }
  EXPECT_TRUE(logger->contains("elements in a list"));
}

// Puts SSL_CERT_FILE back as it was when made.
struct RestoredCaFileVariable {
  std::optional<std::string> was =
      ::getenv("SSL_CERT_FILE") ? std::optional<std::string>(::getenv("SSL_CERT_FILE")) : std::nullopt;
  ~RestoredCaFileVariable() {
    if (was) {
      ::setenv("SSL_CERT_FILE", was->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }
};

// Known fault: a back-end whose CA the system does not trust failed with -1202 under -20000,
// and nothing told a host developer that a development back-end's CA is trusted through
// SSL_CERT_FILE.
TEST_F(RestTransportTest, AnUntrustedCertificateSaysHowADevelopmentCaIsTrusted) {
  RestoredCaFileVariable restore;
  ztk::test::TempDirectory folder;
  const auto unrelated = folder.path() / "other-ca.pem";
  ztk::test::writeFile(unrelated, "");  // a CA file that holds nothing of the server's CA
  server.route("/c", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "{}", "application/json"}; });
  struct Case {
    std::optional<std::string> caFile;  // SSL_CERT_FILE; none: not set
    bool hinted;
  };
  const Case cases[] = {{std::nullopt, true}, {std::string(""), true}, {unrelated.string(), false}};
  for (const auto& c : cases) {
    if (c.caFile) {
      ::setenv("SSL_CERT_FILE", c.caFile->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
    SCOPED_TRACE(c.caFile.value_or("(not set)"));
    auto untrusting = hooks();
    untrusting.extraTrustedCaPem.clear();
    RestService service(settings, startupValues(), untrusting);
    logger->clear();
    auto outcome = run([&](auto o) { service.getRecvJson(contentUrl("/c"), nullptr, intoJson(o)); });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), platform::UrlErrorDomain);
    ASSERT_EQ(outcome.code(), platform::UrlErrorServerCertificateUntrusted);
    EXPECT_EQ(logger->errorLinesWith({"dataTaskWithRequest error"}), 1u);
    EXPECT_EQ(
        logger->errorLinesWith({"dataTaskWithRequest error", "SSL_CERT_FILE is not set", "a development back-end"}),
        c.hinted ? 1u : 0u);
  }
  // Other failures get no such hint.
  ::unsetenv("SSL_CERT_FILE");
  logger->clear();
  auto refused = run([&](auto o) { service->getRecvJson("https://127.0.0.1:1/c", nullptr, intoJson(o)); });
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(logger->errorLinesWith({"dataTaskWithRequest error"}), 1u);
  EXPECT_FALSE(logger->contains("SSL_CERT_FILE"));
}

// Known fault: what a host can do about a failure (call configure() first; trust a
// development CA through SSL_CERT_FILE) was said only in the log, which a host without a log
// delegate never shows; the error it received said nothing of it.
TEST_F(RestTransportTest, AFailureSaysWhatTheHostCanDoUnderItsFailureReason) {
  RestoredCaFileVariable restore;
  ztk::test::TempDirectory folder;
  const auto unrelated = folder.path() / "other-ca.pem";
  ztk::test::writeFile(unrelated, "");
  std::promise<void> releaseSlow;
  const auto slowReleased = releaseSlow.get_future().share();
  server.route("/ok", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "{}", "application/json"}; });
  server.route("/missing", [](const RecordedRequest&) { return ScriptedAnswer{404, {}, "", "text/plain"}; });
  server.route("/slow", [slowReleased](const RecordedRequest&) {
    slowReleased.wait_for(std::chrono::seconds(10));
    return ScriptedAnswer{200, {}, "{}", "application/json"};
  });
  std::uint16_t closedPort;
  {
    backend::RawServer gone(backend::RawServer::Behaviour::CloseWithoutReply);
    closedPort = gone.port();
  }
  const std::string notConfigured = BundleResources::localizedText(BRNotConfiguredReason);
  const std::string untrusted = BundleResources::localizedText(BRUntrustedCertificateReason);
  ASSERT_NE(notConfigured, BRNotConfiguredReason) << "the strings table has the text";
  ASSERT_NE(untrusted, BRUntrustedCertificateReason) << "the strings table has the text";

  enum class Peer { Trusted, Untrusted, Closed };
  struct Case {
    const char* what;
    Peer peer;
    std::optional<std::string> caFile;  // SSL_CERT_FILE; none: not set
    const char* path;
    bool cancel;
    std::int64_t code;                  // 0: no error
    std::optional<std::string> reason;  // once configured; before, every failure but a cancellation has notConfigured
  };
  const Case cases[] = {
      {"an answer", Peer::Trusted, std::nullopt, "/ok", false, 0, std::nullopt},
      {"a refusing back-end", Peer::Trusted, std::nullopt, "/missing", false, ErrorCodeNetworkRequestFailed,
       std::nullopt},
      {"no back-end at the address", Peer::Closed, std::nullopt, "/ok", false, platform::UrlErrorCannotConnectToHost,
       std::nullopt},
      {"an untrusted certificate, SSL_CERT_FILE not set", Peer::Untrusted, std::nullopt, "/ok", false,
       platform::UrlErrorServerCertificateUntrusted, untrusted},
      {"an untrusted certificate, SSL_CERT_FILE naming another CA", Peer::Untrusted, unrelated.string(), "/ok", false,
       platform::UrlErrorServerCertificateUntrusted, std::nullopt},
      {"a call cancelled in flight", Peer::Trusted, std::nullopt, "/slow", true, ErrorCodeOperationCanceled,
       std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.caFile) {
      ::setenv("SSL_CERT_FILE", c.caFile->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
    ErrorPtr before;  // the error of the same failure before configure()
    for (const bool configured : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (configured ? ", configured" : ", before configure()"));
      auto peerHooks = hooks();
      if (c.peer == Peer::Untrusted) peerHooks.extraTrustedCaPem.clear();
      if (c.peer == Peer::Closed) {
        for (auto& override : peerHooks.resolverOverrides) override.loopbackPort = closedPort;
      }
      RestSettingsService ownSettings;
      if (configured) ownSettings.setConfigured();
      RestService transport(ownSettings, startupValues(), peerHooks);
      auto ticket = std::make_shared<CancellationTicket>();
      const std::size_t slowBefore = requestsTo("/slow").size();
      auto outcome = run([&](auto o) {
        transport.getRecvJson(contentUrl(c.path), ticket, intoJson(o));
        if (!c.cancel) return;
        EXPECT_TRUE(ztk::test::pumpUntil([&] { return requestsTo("/slow").size() > slowBefore; }));
        ticket->cancel();
      });
      ASSERT_EQ(outcome.code(), c.code);
      if (!c.code) continue;
      const auto reason = outcome.error->userInfoValue<std::string>(LocalizedFailureReasonKey);
      const bool cancelled = c.code == ErrorCodeOperationCanceled;
      EXPECT_EQ(reason, configured || cancelled ? c.reason : std::optional<std::string>(notConfigured));
      if (!configured) {
        before = outcome.error;
        continue;
      }
      // The reason is added: domain, code, description and every other entry stay.
      ASSERT_TRUE(before);
      EXPECT_EQ(before->domain(), outcome.error->domain());
      // The transport's texts hold times ("after 1 ms"), which change from run to run.
      auto withoutNumbers = [](std::string text) {
        std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
        return text;
      };
      EXPECT_EQ(withoutNumbers(before->localizedDescription()), withoutNumbers(outcome.error->localizedDescription()));
      std::set<std::string> keysBefore, keysAfter;
      for (const auto& [key, value] : before->userInfo()) keysBefore.insert(key);
      for (const auto& [key, value] : outcome.error->userInfo()) keysAfter.insert(key);
      if (!cancelled) keysBefore.erase(LocalizedFailureReasonKey);
      if (c.reason) keysAfter.erase(LocalizedFailureReasonKey);
      EXPECT_EQ(keysBefore, keysAfter);
    }
  }
  releaseSlow.set_value();
}

TEST_F(RestTransportTest, ProxySettingsRebuildTheSession) {
  struct Case {
    std::optional<std::string> host;
    std::optional<Json> port;
    bool proxied;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", Json(3128), true}, {"127.0.0.1", Json(3128.9), true}, {"127.0.0.1", Json("3128"), false},
      {"", Json(3128), false},         {std::nullopt, Json(3128), false}, {"127.0.0.1", std::nullopt, false},
      {"127.0.0.1", Json(0), false},   {"127.0.0.1", Json(70000), false}, {"127.0.0.1", Json(-1), false},
  };
  for (const auto& c : cases) {
    settings.setProxyHost(c.host);
    auto before = service->session();
    settings.setProxyPort(c.port);
    auto session = service->session();
    EXPECT_NE(session, before);
    EXPECT_EQ(session->configuration().proxy.has_value(), c.proxied);
    if (c.proxied) {
      EXPECT_EQ(session->configuration().proxy->port, 3128);
    }
    EXPECT_EQ(session->configuration().requestTimeout, std::chrono::seconds(30));
    EXPECT_EQ(session->configuration().resourceTimeout, std::chrono::seconds(60));
  }
  // The same value again still rebuilds it.
  auto before = service->session();
  settings.setProxyHost(settings.proxyHost());
  EXPECT_NE(service->session(), before);
}

TEST_F(RestTransportTest, RequestsGoThroughTheConfiguredProxy) {
  backend::ConnectProxy proxy;
  server.route("/p", [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "{}", "application/json"}; });
  RestService proxied(settings, startupValues(), hooks(server.port()));
  const std::string url = std::string("https://") + settings::contentHost + ":" + std::to_string(server.port()) + "/p";

  auto direct = run([&](auto o) { proxied.getRecvJson(url, nullptr, intoJson(o)); });
  EXPECT_FALSE(direct.error);
  EXPECT_TRUE(proxy.targets().empty());

  settings.setProxyHost("127.0.0.1");
  settings.setProxyPort(Json(proxy.port()));
  auto through = run([&](auto o) { proxied.getRecvJson(url, nullptr, intoJson(o)); });
  EXPECT_FALSE(through.error);
  // The tunnel goes to the address the resolver override gives; TLS still checks the name.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

TEST(RestException, ReadsTheFailedBody) {
  struct Case {
    std::string mimeType, body;
    std::optional<std::string> title, message;
  };
  const std::vector<Case> cases = {
      {"application/json", R"({"Title":"T","Message":"M"})", "T", "M"},
      {"application/json", R"({"Title":5,"Message":null})", std::nullopt, std::nullopt},
      {"application/json", R"({})", std::nullopt, std::nullopt},
      {"application/json", "[1]", std::nullopt, "[1]"},
      {"application/json", "{broken", std::nullopt, "{broken"},
      {"application/json", "", std::nullopt, ""},
      {"text/plain", R"({"Title":"T"})", std::nullopt, R"({"Title":"T"})"},
      {"application/json", "\"\xff\"", std::nullopt, "\"\xff\""},
  };
  for (const auto& c : cases) {
    auto record = RestException::createFromContent(c.mimeType, c.body);
    EXPECT_EQ(record.title, c.title) << c.body;
    EXPECT_EQ(record.message, c.message) << c.body;
  }
}

TEST(RestRequest, RetriesOnceOnTheRetryStatuses) {
  for (std::int64_t status : {0, 200, 400, 401, 404, 408, 425, 429, 500, 501, 502, 503, 504, 505}) {
    RestRequest request(*platform::Url::parse("https://a.ztk.test/"));
    request.lastStatusCode = status;
    const bool expected = status == 408 || status == 425 || status == 429 || status == 500 || status == 502 ||
                          status == 503 || status == 504;
    EXPECT_EQ(request.shouldRetry(), expected) << status;
    request.retryCount = 1;
    EXPECT_FALSE(request.shouldRetry()) << status;
  }
}

}  // namespace
}  // namespace ztk::detail::test
