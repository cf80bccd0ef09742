#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "RestFixture.h"
#include "ZandrelTetherKit/Errors.h"

namespace ztk::detail::test {
namespace {

using backend::RecordedRequest;
using backend::ScriptedAnswer;
using Text = std::optional<std::string>;

const char* kRefreshPath = "/v1/auth/refresh-token";

// A host token delegate that records what it is told and answers as the test says.
class FakeTokenDelegate final : public TokenDelegate {
 public:
  std::function<void(RenewCompletion)> answer = [](RenewCompletion done) { done(std::nullopt, std::nullopt); };
  std::function<void()> onRenewed;
  std::vector<std::pair<Text, Text>> renewCalls;
  std::vector<std::pair<Text, Text>> renewedCalls;

  void renewTokens(const Text& access, const Text& refresh, RenewCompletion done) override {
    renewCalls.emplace_back(access, refresh);
    answer(std::move(done));
  }
  void renewedTokens(const Text& access, const Text& refresh) override {
    renewedCalls.emplace_back(access, refresh);
    if (onRenewed) onRenewed();
  }
};

ScriptedAnswer tokenAnswer(const std::string& access, const std::string& refresh) {
  return {200, {}, Json{{"data", {{"AccessToken", access}, {"RefreshToken", refresh}}}}.dump(), "application/json"};
}

class TokenRenewalTest : public RestFixture {
 protected:
  void SetUp() override {
    RestFixture::SetUp();
    settings.setUserTokens(oldTokens);
    settings.setTokenDelegate(delegate);
    // The data route accepts only the bearer token the test names.
    server.route("/data", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      if (r.header("Authorization") == "Bearer " + accepted)
        return ScriptedAnswer{200, {}, "{\"ok\":1}", "application/json"};
      ++refusals;
      refused.notify_all();
      return ScriptedAnswer{401, {}, ""};
    });
    server.route(kRefreshPath, [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      return refreshAnswer(r);
    });
  }

  Outcome getData() { return getJson(contentUrl("/data")); }
  std::size_t refreshCalls() const { return requestsTo(kRefreshPath).size(); }
  std::size_t requestsWithBearer(const std::string& token) const {
    std::size_t n = 0;
    for (const auto& r : requestsTo("/data")) n += r.header("Authorization") == "Bearer " + token;
    return n;
  }

  std::shared_ptr<UserTokens> oldTokens = std::make_shared<UserTokens>("old", "r1");
  std::shared_ptr<FakeTokenDelegate> delegate = std::make_shared<FakeTokenDelegate>();
  std::mutex mutex;
  std::condition_variable refused;
  int refusals = 0;
  std::string accepted = "new";
  std::function<ScriptedAnswer(const RecordedRequest&)> refreshAnswer = [](const RecordedRequest&) {
    return tokenAnswer("new", "r2");
  };
};

TEST_F(TokenRenewalTest, ConcurrentRefusalsShareOneRefresh) {
  // The refresh answers only once all three requests were refused, so they all wait for it.
  refreshAnswer = [this](const RecordedRequest& r) {
    std::unique_lock lock(mutex, std::adopt_lock);
    refused.wait_for(lock, std::chrono::seconds(5), [this] { return refusals >= 3; });
    lock.release();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Bearer r1");
    EXPECT_EQ(r.header("x-kvr-sdk-key"), settings::defaultAppToken);
    EXPECT_EQ(r.body, "");
    return tokenAnswer("new", "r2");
  };
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < 3; ++i) {
    outcomes.push_back(std::make_shared<Outcome>());
    service->getRecvJson(contentUrl("/data"), nullptr, intoJson(outcomes.back()));
  }
  ASSERT_TRUE(ztk::test::pumpUntil(
      [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->calls > 0; }); }));
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o->error);
    EXPECT_EQ(o->json, (Json{{"ok", 1}}));
  }
  EXPECT_EQ(refreshCalls(), 1u);
  EXPECT_EQ(requestsWithBearer("new"), 3u);
  EXPECT_EQ(settings.userTokens()->AccessToken(), "new");
  EXPECT_EQ(settings.userTokens()->RefreshToken(), "r2");
  EXPECT_EQ(delegate->renewedCalls, (std::vector<std::pair<Text, Text>>{{"new", "r2"}}));
  EXPECT_TRUE(delegate->renewCalls.empty());

  // A request that fails later with the replaced tokens is re-sent with the current ones at once.
  UserTokensPtr resent;
  int calls = 0;
  service->renewTokensLimited(oldTokens, [&](UserTokensPtr t) { resent = t, ++calls; });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(resent, settings.userTokens());
  EXPECT_EQ(refreshCalls(), 1u);
}

TEST_F(TokenRenewalTest, ARequestWithoutTokensUsesTheCurrentOnes) {
  UserTokensPtr resent;
  int calls = 0;
  service->renewTokensLimited(nullptr, [&](UserTokensPtr t) { resent = t, ++calls; });
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(resent, oldTokens);
  EXPECT_EQ(refreshCalls(), 0u);
}

TEST_F(TokenRenewalTest, WithoutRefreshTheHostIsAsked) {
  struct Case {
    std::string name;
    std::function<ScriptedAnswer(const RecordedRequest&)> refresh;
    std::size_t refreshAttempts;
  };
  const std::vector<Case> cases = {
      {"refused",
       [](const RecordedRequest&) {
         return ScriptedAnswer{401, {}, ""};
       },
       1},
      {"empty refresh token", [](const RecordedRequest&) { return tokenAnswer("new", ""); }, 1},
      {"empty access token", [](const RecordedRequest&) { return tokenAnswer("", "r2"); }, 1},
      {"not json",
       [](const RecordedRequest&) {
         return ScriptedAnswer{200, {}, "<html>"};
       },
       1},
      {"no data",
       [](const RecordedRequest&) {
         return ScriptedAnswer{200, {}, "{\"AccessToken\":\"new\"}"};
       },
       1},
      {"server error, retried",
       [](const RecordedRequest&) {
         return ScriptedAnswer{500, {}, ""};
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    oldTokens = std::make_shared<UserTokens>("old", "r1");
    settings.setUserTokens(oldTokens);
    delegate->renewCalls.clear();
    delegate->renewedCalls.clear();
    refreshAnswer = c.refresh;
    accepted = "host";
    // The host answers with an empty refresh token, which still counts as tokens.
    delegate->answer = [](FakeTokenDelegate::RenewCompletion done) { done("host", ""); };
    // The host hears of the tokens before the settings hold them and before any re-send.
    delegate->onRenewed = [this] {
      EXPECT_EQ(settings.userTokens(), oldTokens);
      EXPECT_EQ(requestsWithBearer("host"), 0u);
    };
    auto outcome = getData();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(refreshCalls(), c.refreshAttempts);
    EXPECT_EQ(delegate->renewCalls, (std::vector<std::pair<Text, Text>>{{"old", "r1"}}));
    EXPECT_EQ(delegate->renewedCalls, (std::vector<std::pair<Text, Text>>{{"host", ""}}));
    EXPECT_EQ(settings.userTokens()->AccessToken(), "host");
    EXPECT_EQ(requestsWithBearer("host"), 1u);
  }
}

TEST_F(TokenRenewalTest, NoTokensFromEitherSideFailsWith401) {
  struct Case {
    std::string name;
    Text refreshToken;
    bool withDelegate;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"nothing at all",
       std::nullopt,
       false,
       {"renewTokensFrontend - RefreshToken is nil", "renewTokensBackend - TokenDelegate is nil"}},
      {"empty refresh token, host has none", "", true, {"renewTokensFrontend - RefreshToken is nil"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    oldTokens = std::make_shared<UserTokens>("old", c.refreshToken);
    settings.setUserTokens(oldTokens);
    settings.setTokenDelegate(c.withDelegate ? delegate : nullptr);
    auto outcome = getData();
    ASSERT_TRUE(ztk::Errors::isError(outcome.error, ztk::ErrorCodeNetworkRequestFailed));
    EXPECT_EQ(std::any_cast<std::int64_t>(outcome.error->userInfo().at(ztk::ErrorUserInfoStatusCodeKey)), 401);
    EXPECT_EQ(settings.userTokens(), oldTokens);
    EXPECT_EQ(refreshCalls(), 0u);
    EXPECT_TRUE(delegate->renewedCalls.empty());
    std::vector<std::string> renewalLines;
    for (const auto& line : logger->lines()) {
      if (line.rfind("renewTokens", 0) == 0) renewalLines.push_back(line);
    }
    EXPECT_EQ(renewalLines, c.logged);
    for (const auto& line : logger->lines()) EXPECT_EQ(line.find("old"), std::string::npos) << line;
    logger->clear();
  }
}

TEST_F(TokenRenewalTest, TheRefreshTokenGoesOnlyToTheAccountBackEnd) {
  // A prefix that turns the account base into another host's URL.
  settings.setDomainPrefixAndAppToken("a.ztk.test/?", settings.appToken());
  server.route("/", [](const RecordedRequest&) { return tokenAnswer("stolen", "stolen"); });
  accepted = "host";
  delegate->answer = [](FakeTokenDelegate::RenewCompletion done) { done("host", "hr"); };
  auto outcome = getData();
  EXPECT_FALSE(outcome.error);
  for (const auto& r : server.requests()) EXPECT_NE(r.header("Authorization"), "Bearer r1") << r.path;
  EXPECT_EQ(delegate->renewCalls.size(), 1u);
}

struct HostFault {};

// A host that fails its side in any way ends the renewal without tokens: the refused call
// completes once with its 401 error (or -10004 when its ticket was cancelled), is never
// sent again, and the next refusal starts a new renewal that works.
TEST_F(TokenRenewalTest, AFailingHostEndsTheRenewalAndTheNextOneWorks) {
  enum class Then { Nothing, AdvanceClock, CancelTicket };
  struct Case {
    const char* name;
    std::function<void(FakeTokenDelegate::RenewCompletion, FakeTokenDelegate::RenewCompletion&)> host;
    Then then;
    std::int64_t code;
    const char* logged;  // the renewal's error line
  };
  using Completion = FakeTokenDelegate::RenewCompletion;
  const Case cases[] = {
      {"throws a std::exception", [](Completion, Completion&) { throw std::runtime_error("host failed"); },
       Then::Nothing, ztk::ErrorCodeNetworkRequestFailed, "renewTokensBackend - host failed"},
      {"throws an int", [](Completion, Completion&) { throw 42; }, Then::Nothing, ztk::ErrorCodeNetworkRequestFailed,
       "renewTokensBackend - int"},
      {"throws a foreign type", [](Completion, Completion&) { throw HostFault{}; }, Then::Nothing,
       ztk::ErrorCodeNetworkRequestFailed, "HostFault"},
      {"keeps the handler, then throws",
       [](Completion done, Completion& kept) {
         kept = std::move(done);
         throw std::runtime_error("late failure");
       },
       Then::Nothing, ztk::ErrorCodeNetworkRequestFailed, "renewTokensBackend - late failure"},
      {"drops the handler", [](Completion, Completion&) {}, Then::Nothing, ztk::ErrorCodeNetworkRequestFailed,
       "renewTokensBackend - TokenDelegate released its completion handler unanswered"},
      {"never answers", [](Completion done, Completion& kept) { kept = std::move(done); }, Then::AdvanceClock,
       ztk::ErrorCodeNetworkRequestFailed, "renewTokensBackend - TokenDelegate did not answer in time"},
      {"is still thinking when the call is cancelled",
       [](Completion done, Completion& kept) { kept = std::move(done); }, Then::CancelTicket,
       ztk::ErrorCodeOperationCanceled, nullptr},
  };
  auto clock = std::make_shared<platform::ManualClock>();
  platform::MainQueue::shared().setClock(clock);
  struct RestoreClock {
    ~RestoreClock() { platform::MainQueue::shared().setClock(nullptr); }
  } restoreClock;
  refreshAnswer = [](const RecordedRequest&) { return ScriptedAnswer{401, {}, ""}; };
  accepted = "host";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    logger->clear();
    settings.setUserTokens(oldTokens = std::make_shared<UserTokens>("old", "r1"));
    delegate->renewCalls.clear();
    FakeTokenDelegate::RenewCompletion kept;
    delegate->answer = [&](FakeTokenDelegate::RenewCompletion done) { c.host(std::move(done), kept); };
    auto ticket = std::make_shared<CancellationTicket>();
    auto outcome = std::make_shared<Outcome>();
    service->getRecvJson(contentUrl("/data"), ticket, intoJson(outcome));
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return delegate->renewCalls.size() == 1; }));
    ztk::test::pumpPending();
    if (c.then != Then::Nothing) {
      EXPECT_EQ(outcome->calls, 0) << "the call waits for the host";
      if (c.then == Then::AdvanceClock) clock->advance(RestService::kTokenRenewalTimeout);
      if (c.then == Then::CancelTicket) ticket->cancel();
    }
    ASSERT_TRUE(ztk::test::pumpUntil([&] { return outcome->calls > 0; }));
    EXPECT_EQ(outcome->code(), c.code);
    // An answer the host gives after all changes nothing for this call.
    if (kept) kept("host", "hr");
    ztk::test::pumpPending();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(requestsWithBearer("host"), 0u);
    auto lines = logger->lines();
    if (c.logged) {
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }),
                1);
    }

    // The renewal is over: the next refusal asks the host again, which now answers.
    settings.setUserTokens(oldTokens = std::make_shared<UserTokens>("old", "r1"));
    delegate->answer = [](FakeTokenDelegate::RenewCompletion done) { done("host", "hr"); };
    auto next = getData();
    EXPECT_FALSE(next.error);
    EXPECT_EQ(delegate->renewCalls.size(), 2u);
  }
}

// What the host does when told of new tokens cannot stop the calls that wait for them.
TEST_F(TokenRenewalTest, AThrowingRenewedTokensStillResendsTheCall) {
  delegate->onRenewed = [] { throw HostFault{}; };
  auto outcome = getData();
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(requestsWithBearer("new"), 1u);
  EXPECT_EQ(delegate->renewedCalls.size(), 1u);
  EXPECT_EQ(logger->errorLinesWith({"renewedTokens", "HostFault"}), 1u);
}

TEST_F(TokenRenewalTest, ASecondRefusalIsNotRenewedAgain) {
  accepted = "nobody";
  auto outcome = getData();
  EXPECT_EQ(outcome.code(), ztk::ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(refreshCalls(), 1u);
  EXPECT_EQ(requestsWithBearer("new"), 1u);
  EXPECT_EQ(requestsTo("/data").size(), 2u);
}

TEST_F(TokenRenewalTest, ARefusalFromAnotherHostStartsNoRenewal) {
  server.clearRequests();
  auto outcome = getJson("https://a.ztk.test/data");
  EXPECT_EQ(outcome.code(), ztk::ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(refreshCalls(), 0u);
  EXPECT_TRUE(delegate->renewCalls.empty());
  EXPECT_EQ(settings.userTokens(), oldTokens);
  EXPECT_EQ(requestsTo("/data").size(), 1u);
}

TEST_F(TokenRenewalTest, TokensTheHostSetMeanwhileAreKept) {
  refreshAnswer = [](const RecordedRequest&) { return ScriptedAnswer{401, {}, ""}; };
  FakeTokenDelegate::RenewCompletion pending;
  delegate->answer = [&](FakeTokenDelegate::RenewCompletion done) { pending = std::move(done); };
  auto outcome = std::make_shared<Outcome>();
  service->getRecvJson(contentUrl("/data"), nullptr, intoJson(outcome));
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return bool(pending); }));

  auto hostTokens = std::make_shared<UserTokens>("host-set", "hr");
  settings.setUserTokens(hostTokens);
  accepted = "host-set";
  pending("renewed", "rr");
  pending("again", "ignored");  // a second answer changes nothing
  ASSERT_TRUE(ztk::test::pumpUntil([&] { return outcome->calls > 0; }));
  ztk::test::pumpPending();
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(settings.userTokens(), hostTokens);
  EXPECT_EQ(requestsWithBearer("host-set"), 1u);
  EXPECT_EQ(requestsWithBearer("renewed"), 0u);
  EXPECT_EQ(delegate->renewedCalls.size(), 1u);
}

}  // namespace
}  // namespace ztk::detail::test
