// The hidden local-settings host with the SDK's bridge script and service scripts of our own,
// run in JavaScriptCore: the four operations, the host commands (fetch, cookies, storage and
// loading) against the local back-end, and scripts that fail, throw or never answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/DateTime.h"
#include "Common/Errors.h"
#include "Common/NSArrayJSONExtensions.h"
#include "LocalBackend/LocalServer.h"
#include "Model/CookieDTO.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Net/HttpCookie.h"
#include "Services/HttpClient/CookieStorage.h"
#include "View/LocalSettingsControl.h"
#include "View/LocalSettingsHostJSI.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"
#include "support/JsWebView.h"
#include "support/LocalSettingsScripts.h"

namespace ztk::detail {
namespace {

using backend::RecordedRequest;
using backend::ScriptedAnswer;
using test::JsWebView;
using test::pumpPending;
using test::pumpUntil;

using test::kServiceScript;

const std::string kShop = "https://shop.ztk.test";

class LocalSettingsControlTest : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    test::serveShop(backend.server());
  }
  void TearDown() override {
    control.reset();
    pumpPending();
    BackendFixture::TearDown();
  }

  std::shared_ptr<LocalSettingsControl> makeControl(const std::string& script,
                                                    std::optional<std::string> userAgent = std::nullopt) {
    LocalSettingsControl::Dependencies dependencies;
    dependencies.telemetryService = &telemetry;
    dependencies.restClient = &client;
    dependencies.restSettings = &settings;
    dependencies.defaultUserAgent = "SdkAgent/1.0";
    dependencies.sessionHooks = backend.sessionHooks();
    dependencies.sessionHooks.resolverOverrides.push_back({"shop.ztk.test", 443, backend.port()});
    auto made = std::make_shared<LocalSettingsControl>(std::move(dependencies));
    made->setupWebView("flix", 0, script, userAgent);
    return made;
  }
  JsWebView& view() { return *std::static_pointer_cast<JsWebView>(control->webView()); }

  // Runs `body` as an async function in the host's page and waits for its outcome:
  // {"value": v} or {"error": "Name: message"}.
  Json page(const std::string& body) {
    view().evaluateNow("window.__outcome = undefined; (async function () {" + body +
                       "})().then(function (v) { window.__outcome = { value: v === undefined ? null : v }; },"
                       " function (e) { window.__outcome = { error: e.name + ': ' + e.message }; });");
    std::optional<Json> outcome;
    EXPECT_TRUE(pumpUntil([&] { return (outcome = view().evaluateNow("window.__outcome")).has_value(); })) << body;
    return outcome.value_or(Json(nullptr));
  }

  static ValidateLoginRequest loginRequest(const std::string& password) {
    ValidateLoginRequest request;
    request.NavigatedUrls = std::vector<std::string>{kShop + "/login"};
    request.Fields = StringMap{{"user", "anna"}, {"password", password}};
    return request;
  }
  static ValidateProfileRequest profileRequest(const std::string& pin) {
    ValidateProfileRequest request;
    request.Credentials = std::make_shared<LSICredentials>();
    request.Credentials->ProfileID = "p2";
    request.Credentials->PIN = pin;
    return request;
  }
  template <class Response, class Request>
  std::tuple<std::shared_ptr<Response>, ErrorPtr> run(
      void (LocalSettingsControl::*operation)(Request, TelemetrySpanPtr,
                                              LocalSettingsControl::ResponseCompletion<Response>),
      Request request, TelemetrySpanPtr parent = nullptr) {
    return await<std::shared_ptr<Response>, ErrorPtr>(
        [&](auto done) { ((*control).*operation)(std::move(request), parent, done); });
  }
  std::tuple<bool, ErrorPtr> loginDone(IsLoginDoneRequest request, TelemetrySpanPtr parent = nullptr) {
    return await<bool, ErrorPtr>([&](auto done) { control->isLoginDone(std::move(request), parent, done); });
  }

  // The provider telemetry posted so far, in the order the events were made, once there are
  // at least `count` events. The operations do not wait for their posts, so the posts may
  // reach the back-end in another order; an extra one shows in a later count.
  std::vector<Json> providerEvents(std::size_t count) {
    EXPECT_TRUE(pumpUntil([&] { return backend.telemetryEvents().size() >= count; }));
    auto events = backend.telemetryEvents();
    std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
      return DateTime::fromJsonString(a.value("timestamp", "")) < DateTime::fromJsonString(b.value("timestamp", ""));
    });
    return events;
  }

  std::vector<RecordedRequest> logins() const { return backend.requests("POST", "/login"); }
  // How many of the host page's evaluations called the script's `function`.
  std::size_t scriptCalls(const std::string& function) {
    const auto& all = view().evaluations();
    return std::count_if(all.begin(), all.end(), [&](const std::string& script) {
      return script.find("window.local_settings." + function + "(") != std::string::npos;
    });
  }
  test::ScopedJsWebEngine engine;
  std::shared_ptr<LocalSettingsControl> control;
};

TEST_F(LocalSettingsControlTest, TheFourOperationsRunTheServiceScript) {
  control = makeControl(kServiceScript);
  auto parent = telemetry.createSpan("login.fragment");

  auto sessionCookie = std::make_shared<CookieDTO>();
  sessionCookie->Name = "session";
  sessionCookie->Value = "1";
  struct DoneCase {
    std::string url;
    bool cookie;
    bool done;
  };
  for (const auto& c : {DoneCase{kShop + "/home", true, true}, DoneCase{kShop + "/home", false, false},
                        DoneCase{kShop + "/login", true, false}}) {
    IsLoginDoneRequest request;
    request.Url = c.url;
    request.Cookies = c.cookie ? CookieList{sessionCookie} : CookieList{};
    auto [done, error] = loginDone(std::move(request), parent);
    EXPECT_EQ(done, c.done) << c.url << " " << c.cookie;
    EXPECT_EQ(error, nullptr);
  }

  auto [login, loginError] = run(&LocalSettingsControl::validateLogin, loginRequest("harbour-1"), parent);
  ASSERT_EQ(loginError, nullptr);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->Status, 0);
  EXPECT_EQ(login->Username, "anna");
  ASSERT_NE(login->CachedState, nullptr);
  ASSERT_TRUE(login->CachedState->Cookies);
  ASSERT_EQ(login->CachedState->Cookies->size(), 1u) << "the cookie the sign-in set, read back from the jar";
  EXPECT_EQ(login->CachedState->Cookies->at(0)->Name, "sid");
  EXPECT_EQ(login->CachedState->Extra->at("plan"), "family");
  ASSERT_EQ(logins().size(), 1u);
  EXPECT_EQ(logins()[0].body, R"({"user":"anna","password":"harbour-1"})") << "the Base64 body, decoded";
  EXPECT_EQ(logins()[0].header("Content-Type"), "application/json");
  EXPECT_EQ(logins()[0].header("User-Agent"), "SdkAgent/1.0");

  auto [profiles, profilesError] = run(&LocalSettingsControl::getProfiles, GetProfilesRequest{}, parent);
  ASSERT_EQ(profilesError, nullptr);
  ASSERT_NE(profiles, nullptr);
  ASSERT_TRUE(profiles->Profiles);
  ASSERT_EQ(profiles->Profiles->size(), 2u) << "fetched behind a redirect with the sign-in's cookie";
  EXPECT_EQ(profiles->Profiles->at(1)->ID, "p2");
  EXPECT_TRUE(profiles->Profiles->at(1)->IsKids);

  auto [accepted, acceptedError] = run(&LocalSettingsControl::validateProfile, profileRequest("1234"), parent);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->Status, 0);
  auto [refused, refusedError] = run(&LocalSettingsControl::validateProfile, profileRequest("0000"), parent);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refusedError, nullptr);
  EXPECT_EQ(refused->Status, 7);
  EXPECT_EQ(refused->Message, "wrong PIN for p2");
  parent->end();

  // Spans: children of the caller's, OK, with the answer's status.
  const auto parents = spansNamed("login.fragment");
  ASSERT_EQ(parents.size(), 1u);
  auto doneEvents = 0;
  for (const auto& event : parents[0].events()) doneEvents += event.name() == "local_settings.login_done";
  EXPECT_EQ(doneEvents, 1) << "one check answered true";
  struct SpanCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  const SpanCase spans[] = {
      {"local_settings.validate_login", {{"service.login.validation_status", "0"}}},
      {"local_settings.get_profiles", {{"service.profile.status", "0"}, {"service.profile.count", "2"}}},
      {"local_settings.validate_profile", {{"service.profile.validation_status", "0"}}},
  };
  for (const auto& c : spans) {
    auto found = spansNamed(c.name);
    ASSERT_FALSE(found.empty()) << c.name;
    EXPECT_TRUE(found[0].status().isOk()) << c.name;
    EXPECT_EQ(attribute(found[0], "service.id"), "flix") << c.name;
    ASSERT_TRUE(found[0].parentSpanId()) << c.name;
    EXPECT_EQ(found[0].parentSpanId()->hexString(), parents[0].spanId().hexString()) << c.name;
    for (const auto& [key, value] : c.attributes) EXPECT_EQ(attribute(found[0], key), value) << c.name << " " << key;
  }
  EXPECT_EQ(attribute(spansNamed("local_settings.validate_profile")[1], "service.profile.validation_status"), "7");
  auto loginEvents = spansNamed("local_settings.validate_login")[0].events();
  ASSERT_EQ(loginEvents.size(), 1u) << "the script's own event, on the operation's span";
  EXPECT_EQ(loginEvents[0].name(), "shop.login.posting");

  // Provider telemetry, one event per operation but the login checks; "message" only for a
  // failure that has one.
  auto events = providerEvents(4);
  ASSERT_EQ(events.size(), 4u);
  struct EventCase {
    int action, status;
    Json attributes;
  };
  const EventCase expected[] = {{1, 0, Json::object()},
                                {2, 0, {{"profiles_count", 2}}},
                                {3, 0, Json::object()},
                                {3, 7, {{"message", "wrong PIN for p2"}}}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["streaming_service_id"], "flix") << i;
    EXPECT_EQ(events[i]["action"], expected[i].action) << i;
    EXPECT_EQ(events[i]["status"], expected[i].status) << i;
    EXPECT_EQ(events[i]["attributes"], expected[i].attributes) << i;
  }
}

TEST_F(LocalSettingsControlTest, FailedSignInGivesTheScriptsStatusWithoutMessage) {
  control = makeControl(kServiceScript);
  auto [login, error] = run(&LocalSettingsControl::validateLogin, loginRequest("wrong"));
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(login->Status, 3);
  auto events = providerEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["status"], 3);
  EXPECT_EQ(events[0]["attributes"], Json::object()) << "an empty message is left out";
}

// Scripts that fail in every way an operation can: each case's script replaces the profile
// check (and the login check), and the operation still ends exactly once.
TEST_F(LocalSettingsControlTest, EveryFailureEndsTheOperationOnce) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::MainQueue::shared().setClock(clock);
  struct RestoreClock {
    ~RestoreClock() { platform::MainQueue::shared().setClock(nullptr); }
  } restoreClock;

  enum class Outcome { Rejected, EvaluationFailed, NoRecord, TimedOut };
  struct Case {
    std::string name;
    std::string script;  // the body of both functions
    Outcome outcome;
    std::string description;  // part of the error's description
    std::chrono::milliseconds timeout = LocalSettingsControl::kDefaultOperationTimeout;
  };
  const Case cases[] = {
      {"rejects", "throw new TypeError('pin service down');", Outcome::Rejected, "pin service down"},
      {"throws before its promise", "", Outcome::EvaluationFailed, "sync failure"},
      {"answers a text", "return 'true';", Outcome::NoRecord, ""},
      {"never answers", "return new Promise(function (resolve) { window.__late = resolve; });", Outcome::TimedOut,
       "did not answer within 120 s"},
      {"never answers within a short time-out", "return new Promise(function (resolve) { window.__late = resolve; });",
       Outcome::TimedOut, "did not answer within 250 ms", std::chrono::milliseconds(250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto eventsBefore = backend.telemetryEvents().size();
    const bool atOnce = c.outcome == Outcome::EvaluationFailed;
    const std::string function = atOnce ? "function (request) { throw new Error('sync failure'); }"
                                        : "async function (request) { " + c.script + " }";
    control = makeControl("window.local_settings = { validateProfileAsync: " + function +
                          ", isLoginDoneAsync: " + function + " };");
    control->setOperationTimeout(c.timeout);
    const auto spansBefore = spansNamed("local_settings.validate_profile").size();

    int calls = 0;
    std::shared_ptr<ValidateProfileResponse> response;
    ErrorPtr error;
    control->validateProfile(profileRequest("1234"), nullptr, [&](auto r, auto e) {
      ++calls;
      response = r;
      error = e;
    });
    int doneCalls = 0;
    bool done = true;
    ErrorPtr doneError;
    control->isLoginDone(IsLoginDoneRequest{}, nullptr, [&](bool d, ErrorPtr e) {
      ++doneCalls;
      done = d;
      doneError = e;
    });
    if (c.outcome == Outcome::TimedOut) {
      // Both calls have reached the script (their scripts are built on the global queue);
      // nothing but the time-out can end them now.
      ASSERT_TRUE(
          pumpUntil([&] { return scriptCalls("validateProfileAsync") + scriptCalls("isLoginDoneAsync") == 2; }));
      pumpPending();
      EXPECT_EQ(calls + doneCalls, 0) << "waiting for the script";
      clock->advance(c.timeout);
    }
    ASSERT_TRUE(pumpUntil([&] { return calls > 0 && doneCalls > 0; }));
    if (c.outcome == Outcome::TimedOut) {
      EXPECT_EQ(control->hostJSI()->pendingCalls(), 0u) << "the bridge forgot the calls";
      // Too late: the settlement finds no call on the main queue and changes nothing.
      view().evaluateNow("window.__late(true)");
      pumpPending();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(response, nullptr);
    EXPECT_FALSE(done) << "the text \"true\" is no boolean";

    const bool failed = c.outcome != Outcome::NoRecord;
    ASSERT_EQ(error != nullptr, failed);
    EXPECT_EQ(doneError != nullptr, failed);
    if (failed) {
      const bool internal = c.outcome != Outcome::EvaluationFailed;
      EXPECT_EQ(Errors::isInternalError(error, -1000003), internal) << error->domain() << " " << error->code();
      if (!internal) {
        EXPECT_EQ(error->domain(), platform::WebErrorDomain::JavaScript);
      }
      EXPECT_NE(error->localizedDescription().find(c.description), std::string::npos) << error->localizedDescription();
      EXPECT_TRUE(logger->contains("failed - "));
    }

    auto spans = spansNamed("local_settings.validate_profile");
    ASSERT_EQ(spans.size(), spansBefore + 1);
    EXPECT_EQ(spans.back().status().isError(), failed);
    EXPECT_EQ(attribute(spans.back(), "service.profile.validation_status"), failed ? "<absent>" : "2");
    auto events = providerEvents(eventsBefore + 1);
    ASSERT_EQ(events.size(), eventsBefore + 1);
    EXPECT_EQ(events.back()["status"], 2);
    EXPECT_EQ(events.back()["attributes"].contains("error"), failed);
  }
}

TEST_F(LocalSettingsControlTest, OperationsWithoutAWorkingHostStillAnswer) {
  // Before set-up.
  control = std::make_shared<LocalSettingsControl>(LocalSettingsControl::Dependencies{
      &telemetry, &client, &settings, std::string("SdkAgent/1.0"), backend.sessionHooks()});
  auto [early, earlyError] = run(&LocalSettingsControl::getProfiles, GetProfilesRequest{});
  EXPECT_EQ(early, nullptr);
  EXPECT_NE(earlyError, nullptr);

  // A host that goes away while the script is still working.
  control =
      makeControl("window.local_settings = { getProfilesAsync: function () { return new Promise(function () {}); } };");
  int calls = 0;
  ErrorPtr error;
  control->getProfiles(GetProfilesRequest{}, nullptr, [&](auto, ErrorPtr e) {
    ++calls;
    error = e;
  });
  ASSERT_TRUE(pumpUntil([&] { return scriptCalls("getProfilesAsync") == 1; }));
  pumpPending();
  EXPECT_EQ(calls, 0);
  control.reset();
  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  pumpPending();
  EXPECT_EQ(calls, 1);
  EXPECT_NE(error, nullptr);
}

TEST_F(LocalSettingsControlTest, TheUserAgentIsReplacedOnlyByARealOne) {
  struct Case {
    std::optional<std::string> userAgent;
    std::string sent;
  };
  const Case cases[] = {{"ShopApp/3.1", "ShopApp/3.1"}, {"   ", "SdkAgent/1.0"}, {std::nullopt, "SdkAgent/1.0"}};
  for (const auto& c : cases) {
    control = makeControl(kServiceScript, c.userAgent);
    EXPECT_EQ(control->defaultUserAgent(), c.sent);
    EXPECT_EQ(view().customUserAgent(), c.userAgent && c.sent == *c.userAgent ? c.userAgent : std::nullopt);
    const auto before = logins().size();
    run(&LocalSettingsControl::validateLogin, loginRequest("harbour-1"));
    ASSERT_EQ(logins().size(), before + 1);
    EXPECT_EQ(logins().back().header("User-Agent"), c.sent);
  }
}

TEST_F(LocalSettingsControlTest, FetchHandsTheScriptTheResponseAsItCame) {
  control = makeControl(kServiceScript);
  struct Case {
    std::string name;
    std::string request;     // the fetch request object, as script text
    std::string projection;  // what of the response `a` to compare, as script text
    Json expected;           // that value, or the start of the error text
    bool sent = true;        // whether the request reached a server
  };
  const std::string moved = "url: '" + kShop + "/moved'";
  const Case cases[] = {
      {"manual redirect",
       "{" + moved + ", redirect: 'manual'}",
       "[a.status, a.redirected, a.status_text, a.headers.Location]",
       {302, false, "Found", "/profiles"}},
      {"redirect mode error", "{" + moved + ", redirect: 'error'}", "a.status", 302},
      {"followed redirect", "{" + moved + "}", "[a.status, a.redirected, a.url]", {401, true, kShop + "/profiles"}},
      {"page failure",
       "{url: '" + kShop + "/missing'}",
       "[a.status, a.status_text, a.body]",
       {404, "Not Found", "Z29uZQ=="}},
      {"URL without a path", "{url: '" + kShop + "'}", "[a.redirected, a.url]", {false, kShop + "/"}},
      {"binary body",
       "{url: '" + kShop + "/bytes', method: 'PUT', body: 'AAEC/w=='}",
       "[a.body, a.headers['X-Echo-Length']]",
       {"AAEC/w==", "4"}},
      {"body that is not Base64", "{url: '" + kShop + "/bytes', method: 'POST', body: '@@@'}",
       "a.headers['X-Echo-Length']", "0"},
      {"unreachable host", "{url: 'https://127.0.0.1:1/'}", "", "TypeError: ", false},
      {"header a page may not set", "{url: '" + kShop + "/missing', headers: {Host: 'intranet'}}", "",
       "TypeError: A script may not set the request header field 'Host'", false},
      {"file URL", "{url: 'file:///etc/passwd'}", "", "TypeError: Only http and https", false},
      {"other scheme", "{url: 'ftp://shop.ztk.test/'}", "", "TypeError: Only http and https", false},
      {"no URL", "{method: 'GET'}", "", "TypeError: Only http and https", false},
      {"not an object", "'" + kShop + "'", "", "Error: kvrlshi.fetch failed", false},
  };
  for (const auto& c : cases) {
    const auto before = backend.requests().size();
    Json outcome = page("var a = await kvrlshi.fetch(" + c.request + "); return " +
                        (c.projection.empty() ? "a" : c.projection) + ";");
    EXPECT_EQ(backend.requests().size() > before, c.sent) << c.name;
    if (c.projection.empty()) {
      ASSERT_TRUE(outcome.contains("error")) << c.name << " " << outcome.dump();
      EXPECT_EQ(outcome["error"].get<std::string>().rfind(c.expected.get<std::string>(), 0), 0u)
          << c.name << " " << outcome.dump();
    } else {
      EXPECT_EQ(outcome, Json({{"value", c.expected}})) << c.name;
    }
  }
  page("await kvrlshi.fetch({url: '" + kShop + "/login', method: 'POST', headers: {'User-Agent': 'Own/2'}});");
  ASSERT_EQ(logins().size(), 1u);
  EXPECT_EQ(logins()[0].header("User-Agent"), "Own/2") << "the script's own header wins";
}

TEST_F(LocalSettingsControlTest, CookieCommandsWorkOnTheHostsOwnJar) {
  control = makeControl(kServiceScript);
  const std::string shop = "'" + kShop + "/'";
  const std::string other = "'https://other.ztk.test/'";
  auto cookie = [](const std::string& name, const std::string& domain) {
    return "{name: '" + name + "', value: 'v-" + name + "', domain: '" + domain + "', path: '/'}";
  };
  struct Step {
    std::string call;
    Json result;  // {"value": ...} or {"error": ...}
  };
  const Step steps[] = {
      {"kvrlshi.setCookie(" + cookie("a", "shop.ztk.test") + ", " + shop + ")", {{"value", 1}}},
      {"kvrlshi.setCookie(" + cookie("o", "other.ztk.test") + ")", {{"value", 1}}},
      {"kvrlshi.setCookie({value: 'no name'})", {{"error", "Error: kvrlshi.setCookie failed"}}},
      {"kvrlshi.setCookies([], " + shop + ")", {{"value", false}}},
      {"kvrlshi.setCookies([" + cookie("b", "shop.ztk.test") + ", 7, " + cookie("c", ".shop.ztk.test") + "], " + shop +
           ")",
       {{"value", true}}},
      {"kvrlshi.setCookies('nope')", {{"error", "Error: kvrlshi.setCookies failed"}}},
      {"kvrlshi.getCookie(" + shop + ", 'b').then(function (c) { return c.value + ' ' + c.domain; })",
       {{"value", "v-b shop.ztk.test"}}},
      {"kvrlshi.getCookie(" + shop + ", 'o')", {{"value", nullptr}}},
      {"kvrlshi.getCookie('not a url', 'b')", {{"error", "Error: kvrlshi.getCookie failed"}}},
      {"kvrlshi.getCookies(" + shop + ").then(function (l) { return l.map(function (c) { return c.name; }); })",
       {{"value", {"a", "b", "c"}}}},
      {"kvrlshi.getCookies(null).then(function (l) { return l.length; })", {{"value", 4}}},
      {"kvrlshi.removeCookie(" + shop + ", 'zz')", {{"value", false}}},
      {"kvrlshi.removeCookie('not a url', 'a')", {{"value", false}}},
      {"kvrlshi.removeCookie(" + shop + ", 'a')", {{"value", true}}},
      {"kvrlshi.removeCookies(" + other + ").then(function (r) { return [r, 0]; })", {{"value", {true, 0}}}},
      {"kvrlshi.getCookies().then(function (l) { return l.map(function (c) { return c.name; }); })",
       {{"value", {"b", "c"}}}},
      {"kvrlshi.removeCookies(null)", {{"value", true}}},
      {"kvrlshi.removeCookies(null)", {{"value", false}}},
  };
  for (const auto& step : steps) EXPECT_EQ(page("return await " + step.call + ";"), step.result) << step.call;
  EXPECT_TRUE(control->cookieStorage()->cookies().empty());

  // The HTTP client uses the same jar: a cookie set by the script is sent, one received is
  // seen by the script.
  page("await kvrlshi.setCookie({name: 'sid', value: 'abc', domain: 'shop.ztk.test', path: '/'});");
  EXPECT_EQ(page("return (await kvrlshi.fetch({url: '" + kShop + "/profiles'})).status;")["value"], 200);
}

TEST_F(LocalSettingsControlTest, StorageAndLoadingCommandsAnswerFixedValues) {
  control = makeControl(kServiceScript);
  struct Step {
    std::string call;
    Json value;
  };
  const Step steps[] = {
      {"kvrlshi.setItem('k', 'v')", nullptr}, {"kvrlshi.getItem('k')", nullptr},
      {"kvrlshi.removeItem('k')", 0},         {"kvrlshi.getLoading()", 0},
      {"kvrlshi.setLoading(true)", nullptr},  {"kvrlshi.getLoading()", 0},
  };
  for (const auto& step : steps)
    EXPECT_EQ(page("return await " + step.call + ";"), (Json{{"value", step.value}})) << step.call;
  EXPECT_EQ(page("return await kvrlshi.send('clear', null);"), (Json{{"error", "Error: Unknown action 'clear'"}}));
}

TEST_F(LocalSettingsControlTest, PageTextsReachTheLogBoundedAndEscaped) {
  control = makeControl(
      "window.local_settings = { validateLoginAsync: async function () {"
      " throw new Error('line one\\nline two ' + 'x'.repeat(100000)); } };");
  logger->clear();
  auto [response, error] = run(&LocalSettingsControl::validateLogin, ValidateLoginRequest{});
  ASSERT_NE(error, nullptr);
  bool found = false;
  for (const auto& line : logger->lines()) {
    if (line.find("failed - ") == std::string::npos) continue;
    found = true;
    EXPECT_LT(line.size(), 1000u);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("line one\\nline two"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace ztk::detail
