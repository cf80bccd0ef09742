#include <mutex>

#include "UrlSessionFixture.h"

namespace ztk::platform::test {
namespace {

using backend::RecordedRequest;
using backend::ScriptedAnswer;

ScriptedAnswer redirectTo(int status, std::string location,
                          std::vector<std::pair<std::string, std::string>> extra = {}) {
  ScriptedAnswer a;
  a.status = status;
  a.headers = std::move(extra);
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

// A cookie store that records which URLs the session asked about and stored for.
class RecordingStore final : public InMemoryHttpCookieStorage {
 public:
  void storeCookies(const std::vector<HttpCookiePtr>& cookies, const UrlSessionDataTask& task) override {
    {
      std::lock_guard lock(mutex);
      stored.push_back(task.currentRequest().url.absoluteString());
    }
    InMemoryHttpCookieStorage::storeCookies(cookies, task);
  }
  void getCookiesForTask(const UrlSessionDataTask& task,
                         const std::function<void(std::optional<std::vector<HttpCookiePtr>>)>& handler) override {
    {
      std::lock_guard lock(mutex);
      asked.push_back(task.currentRequest().url.absoluteString());
    }
    InMemoryHttpCookieStorage::getCookiesForTask(task, handler);
  }
  std::mutex mutex;
  std::vector<std::string> stored, asked;
};

class UrlSessionRedirectTest : public UrlSessionFixture {
 protected:
  void SetUp() override {
    UrlSessionFixture::SetUp();
    for (int status : {301, 302, 303, 307, 308}) {
      server.route("/r" + std::to_string(status),
                   [status](const RecordedRequest&) { return redirectTo(status, "/target"); });
    }
    server.route("/target", [](const RecordedRequest& r) {
      ScriptedAnswer a;
      a.body = r.method + ":" + r.body;
      return a;
    });
  }
};

TEST_F(UrlSessionRedirectTest, MethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    const char* method;
    const char* expectedMethod;
    bool keepsBody;
  } cases[] = {
      {301, "POST", "GET", false},  {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},   {301, "PUT", "PUT", true},   {302, "DELETE", "DELETE", true},
      {307, "POST", "POST", true},  {308, "PUT", "PUT", true},   {302, "GET", "GET", false},
      {303, "HEAD", "HEAD", false},
  };
  UrlSession session(configuration());
  for (const auto& c : cases) {
    server.clearRequests();
    auto r = request(server.baseUrl() + "/r" + std::to_string(c.status), c.method);
    if (std::string(c.method) != "GET" && std::string(c.method) != "HEAD") {
      r.body = "payload";
      r.headers["Content-Type"] = "text/plain";
    }
    auto outcome = run(session, r);
    ASSERT_FALSE(outcome.error) << c.status << c.method;
    EXPECT_EQ(outcome.status(), 200);
    EXPECT_EQ(outcome.response->url.absoluteString(), server.baseUrl() + "/target");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, c.expectedMethod) << c.status << " " << c.method;
    EXPECT_EQ(seen[1].body, c.keepsBody ? "payload" : "") << c.status << " " << c.method;
    EXPECT_EQ(seen[1].hasHeader("Content-Type"), c.keepsBody) << c.status << " " << c.method;
  }
}

TEST_F(UrlSessionRedirectTest, CredentialsStayWithTheirOrigin) {
  server.route("/away", [](const RecordedRequest&) { return redirectTo(307, "https://b.ztk.test/target"); });
  server.route("/near", [](const RecordedRequest&) { return redirectTo(307, "/target"); });
  struct Case {
    const char* start;
    bool credentialsKept;
  } cases[] = {{"https://a.ztk.test/away", false}, {"https://a.ztk.test/near", true}};
  auto c = configuration();
  c.cookies = UrlSessionCookies::none();
  UrlSession session(c);
  for (const auto& test : cases) {
    server.clearRequests();
    auto r = request(test.start);
    r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}, {"X-Other", "kept"}};
    auto outcome = run(session, r);
    ASSERT_FALSE(outcome.error) << test.start;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].hasHeader("Authorization"), test.credentialsKept) << test.start;
    EXPECT_EQ(seen[1].hasHeader("Cookie"), test.credentialsKept) << test.start;
    EXPECT_EQ(seen[1].header("X-Other"), "kept");
  }
}

TEST_F(UrlSessionRedirectTest, CookieStoreSeesEveryHop) {
  server.route("/hop1", [](const RecordedRequest&) {
    return redirectTo(302, "https://b.ztk.test/hop2", {{"Set-Cookie", "a=1; Domain=ztk.test; Path=/"}});
  });
  server.route("/hop2", [](const RecordedRequest&) {
    return redirectTo(302, "/hop3", {{"Set-Cookie", "b=2; Path=/"}, {"Set-Cookie", "evil=1; Domain=other.test"}});
  });
  server.route("/hop3", [](const RecordedRequest&) { return ScriptedAnswer{}; });
  auto recording = std::make_shared<RecordingStore>();
  auto c = configuration();
  c.cookies = UrlSessionCookies::store(recording);
  UrlSession session(c);
  auto outcome = run(session, request("https://a.ztk.test/hop1"));
  ASSERT_FALSE(outcome.error);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].hasHeader("Cookie"));
  EXPECT_EQ(seen[1].header("Cookie"), "a=1");
  EXPECT_EQ(seen[2].header("Cookie"), "a=1; b=2");
  EXPECT_EQ(recording->asked, (std::vector<std::string>{"https://a.ztk.test/hop1", "https://b.ztk.test/hop2",
                                                        "https://b.ztk.test/hop3"}));
  EXPECT_EQ(recording->stored, (std::vector<std::string>{"https://a.ztk.test/hop1", "https://b.ztk.test/hop2"}));
  EXPECT_EQ(recording->cookies().size(), 2u);  // the cookie for a foreign domain was refused
  // A later request to the first host still gets the domain cookie, not the host-only one.
  server.clearRequests();
  run(session, request("https://a.ztk.test/hop3"));
  EXPECT_EQ(server.requests().at(0).header("Cookie"), "a=1");
}

TEST_F(UrlSessionRedirectTest, WithoutACookieStoreNothingIsSentOrKept) {
  server.route("/set", [](const RecordedRequest&) {
    ScriptedAnswer a;
    a.headers = {{"Set-Cookie", "a=1"}};
    return a;
  });
  auto c = configuration();
  c.cookies = UrlSessionCookies::none();
  UrlSession session(c);
  run(session, request(server.baseUrl() + "/set"));
  run(session, request(server.baseUrl() + "/set"));
  EXPECT_FALSE(server.requests().at(1).hasHeader("Cookie"));
}

TEST_F(UrlSessionRedirectTest, BadRedirectsEndInErrors) {
  server.route("/loop", [](const RecordedRequest&) { return redirectTo(302, "/loop"); });
  server.route("/ftp", [](const RecordedRequest&) { return redirectTo(302, "ftp://127.0.0.1/file"); });
  server.route("/file", [](const RecordedRequest&) { return redirectTo(301, "file:///etc/passwd"); });
  struct Case {
    const char* path;
    std::int64_t code;
    std::size_t requests;
  } cases[] = {{"/loop", UrlErrorTooManyRedirects, 4},
               {"/ftp", UrlErrorUnsupportedUrl, 1},
               {"/file", UrlErrorUnsupportedUrl, 1}};
  auto c = configuration();
  c.maximumRedirects = 3;
  UrlSession session(c);
  for (const auto& test : cases) {
    server.clearRequests();
    auto outcome = run(session, request(server.baseUrl() + test.path));
    EXPECT_EQ(outcome.errorCode(), test.code) << test.path;
    EXPECT_EQ(server.requests().size(), test.requests) << test.path;
  }
}

TEST_F(UrlSessionRedirectTest, ARequestMayDeclineToFollow) {
  UrlSession session(configuration());
  auto r = request(server.baseUrl() + "/r302");
  r.followRedirects = false;
  auto outcome = run(session, r);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.status(), 302);
  EXPECT_EQ(outcome.response->headerFields.at("location"), "/target");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace ztk::platform::test
