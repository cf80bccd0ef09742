// configure(), setUserTokens() and clearUserData(): what each applies, in call order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <mutex>
#include <stdexcept>

#include "Common/BundleResources.h"
#include "Connect/ConnectFixture.h"
#include "Connect/ConsentScreens.h"
#include "Connect/LinkScreens.h"
#include "Model/WebViewInputElementsData.h"
#include "Platform/Bundle/HostBundle.h"
#include "Services/Rest/BuildKeys.h"
#include "support/RecordingUI.h"

namespace ztk::test {
namespace {

class ConfigurationTest : public ConnectFixture {
 protected:
  void configure(const ConnectOptions& options) {
    connect->configure(options);
    awaitQueuedCalls();
  }
};

TEST_F(ConfigurationTest, TheHostsEntriesAndTheExtraEntriesAreMerged) {
  struct Case {
    const char* what;
    Json entry;  // the host's "ZandrelTetherKit"
    Json extra;
    std::optional<std::string> key;
    std::optional<std::string> apiKey;
    std::optional<std::string> proxyHost;
    std::optional<Json> proxyPort;
  };
  const Case cases[] = {
      {"extra wins entry by entry",
       {{"ProxyHost", "host.proxy.test"}, {"ProxyPort", 8080}},
       {{"ProxyHost", "extra.proxy.test"}},
       std::string("k"),
       std::string("k"),
       std::string("extra.proxy.test"),
       Json(8080)},
      {"the entry's key when the options' key is empty",
       {{"Key", "entry-key"}},
       nullptr,
       std::string(""),
       std::string("entry-key"),
       std::nullopt,
       std::nullopt},
      {"the entry's key when the options have none",
       {{"Key", "entry-key"}},
       nullptr,
       std::nullopt,
       std::string("entry-key"),
       std::nullopt,
       std::nullopt},
      {"the options' key wins",
       {{"Key", "entry-key"}},
       {{"Key", "extra-key"}},
       std::string("own"),
       std::string("own"),
       std::nullopt,
       std::nullopt},
      {"entries that are not objects are ignored", "text", Json::array({1}), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"values of the wrong kind are none",
       {{"Key", 5}, {"ProxyHost", true}},
       nullptr,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    hostInfo = {{"CFBundleName", "Host"}, {"ZandrelTetherKit", c.entry}};
    ConnectOptions options;
    options.setKey(c.key);
    options.setExtra(c.extra);
    configure(options);
    EXPECT_EQ(settings.apiKey(), c.apiKey) << c.what;
    EXPECT_EQ(settings.proxyHost(), c.proxyHost) << c.what;
    EXPECT_EQ(settings.proxyPort(), c.proxyPort) << c.what;
  }
}

// Known fault: a proxy host whose port cannot be used was dropped without a word, and every
// request then went to the back-ends directly.
TEST_F(ConfigurationTest, AProxyHostWithoutAUsablePortIsWarnedOf) {
  struct Case {
    std::optional<Json> port;  // none: no "ProxyPort" entry
    const char* named;         // as the warning names it; null: no warning
  };
  const Case cases[] = {
      {Json(70000), "(70000)"},  {Json(-1), "(-1)"},       {Json(0), "(0)"},      {Json("abc"), "(\"abc\")"},
      {Json(nullptr), "(null)"}, {std::nullopt, "(none)"}, {Json(3128), nullptr}, {Json(65535), nullptr},
  };
  for (const auto& c : cases) {
    logger->clear();
    Json extra = {{"ProxyHost", "proxy.test"}};
    if (c.port) extra["ProxyPort"] = *c.port;
    ConnectOptions options;
    options.setExtra(extra);
    configure(options);
    const std::string what = c.port ? c.port->dump() : "no port";
    EXPECT_EQ(settings.proxyPort(), c.port) << what << ": the settings take the value as found";
    EXPECT_EQ(rest.session()->configuration().proxy.has_value(), c.named == nullptr) << what;
    const bool warned = logger->contains("ProxyHost proxy.test has no usable ProxyPort");
    EXPECT_EQ(warned, c.named != nullptr) << what;
    if (c.named) {
      EXPECT_TRUE(logger->contains(std::string("ProxyPort ") + c.named)) << what;
    }
  }
  ConnectOptions portOnly;
  portOnly.setExtra({{"ProxyPort", 70000}});
  logger->clear();
  configure(portOnly);
  EXPECT_FALSE(logger->contains("ProxyPort")) << "no proxy host, no proxy asked for";
}

class CapturingLogDelegate final : public LogDelegate {
 public:
  void log(int level, const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(level, line);
  }
  // The lines that hold `text`, with their levels.
  std::vector<std::pair<int, std::string>> linesWith(const std::string& text) {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    std::vector<std::pair<int, std::string>> out;
    for (const auto& line : lines_) {
      if (line.second.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};

// Known fault: the warning that SSL_CERT_FILE makes more peers trusted was said once, when
// the SDK's first URL sessions were made, before configure() gave the host's log delegate.
TEST_F(ConfigurationTest, TheHostsLogDelegateHearsWhatTheEnvironmentMakesTrusted) {
  const auto caFile = temp.path() / "extra-ca.pem";
  writeFile(caFile, backend.sessionHooks().extraTrustedCaPem);
  struct Restore {
    std::shared_ptr<detail::CustomLogger> logger;
    ~Restore() {
      ::unsetenv("SSL_CERT_FILE");
      platform::log::flush();
      platform::log::removeLogger(logger);
    }
  } restore{customLogger};
  ASSERT_EQ(::setenv("SSL_CERT_FILE", caFile.c_str(), 1), 0);
  platform::log::addLogger(customLogger);
  // The SDK makes its sessions before the host can configure it: the warning is said there.
  { platform::UrlSession madeAtStart; }

  auto delegate = std::make_shared<CapturingLogDelegate>();
  ConnectOptions options;
  options.setLogDelegate(delegate);
  options.setExtra({{"ProxyHost", "proxy.test"}, {"ProxyPort", 3128}});
  configure(options);
  const auto heard = delegate->linesWith("(SSL_CERT_FILE)");
  ASSERT_EQ(heard.size(), 1u) << "said once for the sessions of the configuration";
  EXPECT_EQ(heard[0].first, 3) << "a warning";
  EXPECT_NE(heard[0].second.find(caFile.string()), std::string::npos) << heard[0].second;
}

// What the host's log delegate hears from one configure(), through the SDK's own logger.
class HeardConfigurationTest : public ConfigurationTest {
 protected:
  HeardConfigurationTest() { platform::log::addLogger(customLogger); }
  ~HeardConfigurationTest() override {
    platform::log::flush();
    platform::log::removeLogger(customLogger);
  }
  std::shared_ptr<CapturingLogDelegate> configureHeard(ConnectOptions options, Connect* sdk = nullptr) {
    auto delegate = std::make_shared<CapturingLogDelegate>();
    options.setLogDelegate(delegate);
    (sdk ? *sdk : *connect).configure(options);
    awaitQueuedCalls();
    return delegate;
  }
};

// Known fault: a configuration without an API key was applied without a word, and the full
// listing then marked no service as linked.
TEST_F(HeardConfigurationTest, AConfigurationWithoutAnApiKeyIsWarnedOf) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    Json entry;  // the host's "ZandrelTetherKit"
    Json extra;
    bool warned;
  };
  const Case cases[] = {
      {"no key anywhere", std::nullopt, Json::object(), nullptr, true},
      {"an empty key, and an empty entry", std::string(""), {{"Key", ""}}, nullptr, true},
      {"a key of the wrong kind", std::nullopt, {{"Key", 42}}, nullptr, true},
      {"the options' key", std::string("own"), Json::object(), nullptr, false},
      {"the entry's key", std::nullopt, {{"Key", "entry-key"}}, nullptr, false},
      {"the extra's key", std::nullopt, Json::object(), {{"Key", "extra-key"}}, false},
  };
  for (const auto& c : cases) {
    hostInfo = {{"ZandrelTetherKit", c.entry}};
    ConnectOptions options;
    options.setKey(c.key);
    options.setExtra(c.extra);
    const auto heard = configureHeard(options)->linesWith("No API key");
    ASSERT_EQ(heard.size(), c.warned ? 1u : 0u) << c.what;
    if (!c.warned) continue;
    EXPECT_EQ(heard[0].first, 3) << "a warning";
    for (const char* named :
         {"ConnectOptions::setKey()", "\"Key\"", "\"ZandrelTetherKit\"", "marks no service as linked"}) {
      EXPECT_NE(heard[0].second.find(named), std::string::npos) << named << " in: " << heard[0].second;
    }
  }
}

// Known fault: a dictionary the host loaded before the SDK's logger reached its delegate
// failed without a word the host could hear, and an entry of the wrong kind was ignored
// silently.
TEST_F(HeardConfigurationTest, AnInfoDictionaryThatCouldNotBeUsedIsSaidAtEachConfigure) {
  const auto file = temp.path() / "Info.json";
  writeFile(file, "[\"ZandrelTetherKit\"]");
  platform::HostBundle bundle;
  ASSERT_FALSE(bundle.loadInfoDictionary(file));
  // The loader's own warning is handed out before a delegate is set, so that only
  // configure()'s line can reach one.
  platform::log::flush();
  auto own = services();
  own.hostInfoDictionary = [&] { return bundle.infoDictionary(); };
  own.hostInfoProblem = [&] { return bundle.infoDictionaryProblem(); };
  auto sdk = detail::ConnectAccess::make(std::make_unique<detail::Facade>(own));
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  for (int i = 0; i < 2; ++i) {
    const auto heard = configureHeard(options, sdk.get())->linesWith("was not loaded");
    ASSERT_EQ(heard.size(), 1u) << "configure() number " << i + 1;
    EXPECT_EQ(heard[0].first, 3);
    EXPECT_NE(heard[0].second.find(file.string()), std::string::npos) << heard[0].second;
    EXPECT_NE(heard[0].second.find("it holds a JSON array, not an object"), std::string::npos) << heard[0].second;
  }
  bundle.setInfoDictionary({{"ZandrelTetherKit", "Key=app-key"}});
  const auto delegate = configureHeard(options, sdk.get());
  EXPECT_TRUE(delegate->linesWith("was not loaded").empty()) << "a dictionary set since";
  const auto wrongKind = delegate->linesWith("\"ZandrelTetherKit\" entry is a string, not an object");
  ASSERT_EQ(wrongKind.size(), 1u);
  EXPECT_EQ(wrongKind[0].first, 3);
}

// Known fault: a build made with the test keys of its source tree configured as a release
// does, and nothing at run time said that only the local back-end and the sandbox accept it.
TEST_F(HeardConfigurationTest, ATestKeyBuildSaysSoAtEachConfigure) {
  constexpr bool testKeys = detail::settings::testKeySet || detail::settings::testAppToken;
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  for (int i = 0; i < 2; ++i) {
    const auto heard = configureHeard(options)->linesWith("TEST keys");
    ASSERT_EQ(heard.size(), testKeys ? 1u : 0u) << "configure() number " << i + 1;
    if (!testKeys) continue;
    EXPECT_EQ(heard[0].first, 3) << "a warning";
    EXPECT_NE(heard[0].second.find("not for release"), std::string::npos) << heard[0].second;
    if (detail::settings::testKeySet) {
      EXPECT_NE(heard[0].second.find(detail::settings::keySetName), std::string::npos) << heard[0].second;
    }
  }
}

// Known fault: calls made before the first configure() failed with "Could not resolve host"
// for the built-in back-end names, and nothing said that the SDK had not been configured.
TEST_F(ConfigurationTest, TheFirstRequestBeforeConfigureSaysTheSdkIsNotConfigured) {
  const std::string notice = "The SDK is not configured yet: call Connect::configure() first";
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& line : logger->lines()) n += line.find(notice) != std::string::npos;
    return n;
  };
  list(&Connect::fetchServices);
  list(&Connect::fetchLinkedServices);
  EXPECT_EQ(count(), 1u) << "once, however many requests go out";
  signIn();
  logger->clear();
  list(&Connect::fetchLinkedServices);
  EXPECT_EQ(count(), 0u) << "configured";
  EXPECT_TRUE(logger->contains("Fetch linked services complete")) << "the requests did go out";
}

// Known fault: a call that failed before the first configure() ended with an error that
// did not say why ("Could not resolve host" beneath -20000); only the log said it, and a host
// without a log delegate never saw it.
TEST_F(ConfigurationTest, ACallThatFailsBeforeConfigureSaysSoOnTheErrorTheHostReceives) {
  const std::string reason = detail::BundleResources::localizedText(detail::BRNotConfiguredReason);
  ASSERT_NE(reason, detail::BRNotConfiguredReason) << "the strings table has the text";
  struct Case {
    const char* what;
    Listing listing;
    backend::LocalBackend::Fault fault;
    std::int64_t code;
    std::optional<std::int64_t> underlyingCode;  // of the error beneath
  };
  const Case cases[] = {
      {"the listing, whose configuration is refused",
       &Connect::fetchServices,
       {"GET", "", "/api/v1/global/config", {500, {}, "", "text/plain"}, 2},
       ErrorCodeServiceFetchingFailed,
       ErrorCodeNetworkRequestFailed},
      {"the linked services, whose pull is refused",
       &Connect::fetchLinkedServices,
       {"GET", "", "/v1/services/linked*", {404, {}, "", "text/plain"}, 1},
       ErrorCodeNetworkRequestFailed,
       std::nullopt},
  };
  for (const bool configured : {false, true}) {
    if (configured) signIn();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (configured ? ", configured" : ", before configure()"));
      backend.inject(c.fault);
      const auto expected = configured ? std::nullopt : std::optional<std::string>(reason);
      auto [services, error] = list(c.listing);
      ASSERT_TRUE(Errors::isError(error, c.code)) << codeOf(error);
      EXPECT_EQ(error->localizedDescription(), Errors::createError(c.code)->localizedDescription())
          << "the description stays the code's own";
      EXPECT_EQ(error->userInfoValue<std::string>(LocalizedFailureReasonKey), expected);
      if (!c.underlyingCode) continue;
      const auto underlying = error->userInfoValue<ErrorPtr>(UnderlyingErrorKey).value_or(nullptr);
      ASSERT_TRUE(Errors::isError(underlying, *c.underlyingCode));
      EXPECT_EQ(underlying->userInfoValue<std::string>(LocalizedFailureReasonKey), expected);
    }
  }
}

TEST_F(ConfigurationTest, TheDomainChangesOnlyWithPrefixAndKeyTogether) {
  const std::string gbl = settings.gblRestUrl(), wsa = settings.wsaRestUrl(), token = settings.appToken();
  for (const Json& extra :
       {Json{{"DomainPrefix", "staging-"}}, Json{{"DomainKey", "k"}}, Json{{"DomainPrefix", ""}, {"DomainKey", "k"}}}) {
    ConnectOptions options;
    options.setExtra(extra);
    configure(options);
    EXPECT_EQ(settings.gblRestUrl(), gbl) << extra.dump();
    EXPECT_EQ(settings.appToken(), token) << extra.dump();
  }
  ConnectOptions options;
  options.setExtra({{"DomainPrefix", "staging-"}, {"DomainKey", "staging-token"}});
  configure(options);
  EXPECT_EQ(settings.appToken(), "staging-token");
  EXPECT_NE(settings.gblRestUrl(), gbl);
  EXPECT_NE(settings.gblRestUrl().find("staging-"), std::string::npos);
  EXPECT_NE(settings.wsaRestUrl(), wsa);
}

TEST_F(ConfigurationTest, ResetForgetsTheRememberedLoginForms) {
  struct Case {
    Json value;
    bool resets;
  };
  const Case cases[] = {{true, true},          {1, true},     {"YES", true},  {"true", true},
                        {"1", true},           {" y ", true}, {false, false}, {0, false},
                        {"no", false},         {"", false},   {"2x", false},  {nullptr, false},
                        {Json::array(), false}};
  auto fields = std::make_shared<detail::WebViewInputElementsData>();
  for (const auto& c : cases) {
    userStore.setChannelWebViewInputFieldsInfo("flix", fields);
    ConnectOptions options;
    options.setExtra({{"Reset", c.value}});
    configure(options);
    EXPECT_EQ(userStore.getChannelWebViewInputFieldsInfo("flix") == nullptr, c.resets) << c.value.dump();
  }
  ConnectOptions without;
  userStore.setChannelWebViewInputFieldsInfo("flix", fields);
  configure(without);
  EXPECT_NE(userStore.getChannelWebViewInputFieldsInfo("flix"), nullptr) << "no Reset entry";
}

class RecordingLogDelegate final : public LogDelegate {
 public:
  void log(int, const std::string&) override {}
};

TEST_F(ConfigurationTest, EachConfigureAppliesEverythingAgain) {
  auto delegate = std::make_shared<RecordingLogDelegate>();
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  options.setLogLevel(LogLevel::Debug);
  options.setLogDelegate(delegate);
  options.setAccessToken(std::string("secret-access|abc"));
  options.setRefreshToken(std::string("secret-refresh"));
  options.setExtra({{"ProxyHost", "proxy.test"}, {"ProxyPort", 3128}});
  configure(options);
  EXPECT_EQ(customLogger->logLevel(), 1);
  EXPECT_EQ(customLogger->logDelegate(), delegate);
  ASSERT_TRUE(settings.userTokens());
  EXPECT_EQ(settings.userTokens()->AccessToken(), "secret-access|abc");
  EXPECT_TRUE(facade().canSyncLinkedServices());
  ASSERT_TRUE(facade().options());
  EXPECT_EQ(facade().options()->key(), "app-key");

  options.setKey(std::string("another"));
  EXPECT_EQ(facade().options()->key(), "app-key") << "configure keeps a copy";

  configure(ConnectOptions());
  EXPECT_EQ(customLogger->logLevel(), 3) << "the default level";
  EXPECT_EQ(customLogger->logDelegate(), nullptr);
  EXPECT_FALSE(settings.proxyHost());
  EXPECT_FALSE(settings.proxyPort());
  EXPECT_FALSE(settings.apiKey());
  ASSERT_TRUE(settings.userTokens());
  EXPECT_FALSE(settings.userTokens()->AccessToken());
  EXPECT_FALSE(facade().canSyncLinkedServices());

  EXPECT_EQ(eventNames(), (std::vector<std::string>{"configured", "configured"}));
  EXPECT_TRUE(logger->contains("Configuration complete"));
  EXPECT_TRUE(logger->contains("accessToken: set"));
  for (const auto& line : logger->lines()) {
    EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
    EXPECT_EQ(line.find("app-key"), std::string::npos) << line;
  }
}

TEST_F(ConfigurationTest, SettingTokensEmptiesTheCachesAndGatesTheSync) {
  signIn();
  ASSERT_TRUE(list(&Connect::fetchServices).second == nullptr);
  ASSERT_NE(catalogue.getChannelFromCache("Cinema Plus"), nullptr);
  connect->setUserTokens(std::string(""), std::string("r"));
  awaitQueuedCalls();
  ASSERT_TRUE(settings.userTokens());
  EXPECT_EQ(settings.userTokens()->AccessToken(), "");
  EXPECT_FALSE(facade().canSyncLinkedServices());
  EXPECT_EQ(catalogue.getChannelFromCache("Kidstube"), nullptr);
  EXPECT_EQ(userStore.getChannelLoginInfo("cine"), nullptr);
  EXPECT_EQ(settings.apiKey(), "app-key") << "the key stays";

  connect->setUserTokens(std::string("access-2"), std::nullopt);
  awaitQueuedCalls();
  EXPECT_TRUE(facade().canSyncLinkedServices());
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"configured", "set_user_tokens", "set_user_tokens"}));
}

TEST_F(ConfigurationTest, ClearingUserDataForgetsTheUserButNotTheKey) {
  signIn();
  auto [linked, error] = list(&Connect::fetchLinkedServices);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(names(linked).size(), 1u);
  userStore.setChannelWebViewInputFieldsInfo("cine", std::make_shared<detail::WebViewInputElementsData>());

  connect->clearUserData();
  awaitQueuedCalls();
  EXPECT_EQ(settings.apiKey(), "app-key");
  EXPECT_FALSE(settings.userTokens()->AccessToken());
  EXPECT_EQ(userStore.getChannelWebViewInputFieldsInfo("cine"), nullptr);
  EXPECT_EQ(eventNames().back(), "clear_user_data");

  connect->setUserTokens(std::string("access-1"), std::nullopt);
  backend.clearRequests();
  auto [again, againError] = list(&Connect::fetchLinkedServices);
  EXPECT_EQ(againError, nullptr);
  const auto pulls = backend.requests("GET", "/v1/services/linked*");
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].query, "") << "an empty cache pulls every linked service";
}

TEST_F(ConfigurationTest, AConfigureWaitsForTheCallBeforeIt) {
  signIn();
  std::promise<void> release;
  backend.hold("GET", "/v1/services/linked*", release.get_future().share());
  bool listed = false;
  std::optional<std::string> keyWhenListed;
  connect->fetchLinkedServices(nullptr, [&](Connect::ServiceList, ErrorPtr) {
    listed = true;
    keyWhenListed = settings.apiKey();
  });
  ConnectOptions options;
  options.setKey(std::string("second-key"));
  connect->configure(options);
  ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 1; }));
  pumpPending();
  EXPECT_EQ(settings.apiKey(), "app-key") << "still waiting for the listing";
  release.set_value();
  awaitQueuedCalls();
  EXPECT_TRUE(listed);
  EXPECT_EQ(keyWhenListed, "app-key");
  EXPECT_EQ(settings.apiKey(), "second-key");
}

TEST_F(ConfigurationTest, CallsMadeBeforeTheSdkIsReadyRunOnceItIs) {
  auto early = detail::ConnectAccess::make();
  std::vector<std::string> order;
  ConnectOptions options;
  options.setKey(std::string("early-key"));
  early->configure(options);
  early->fetchServices(nullptr, [&](Connect::ServiceList services, ErrorPtr error) {
    order.push_back("services " + std::to_string(services.size()) + (error ? " error" : ""));
  });
  early->requiresUserConsent(nullptr, [&](bool, ErrorPtr) { order.push_back("consent"); });
  pumpPending();
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(settings.apiKey());

  detail::ConnectAccess::open(*early, std::make_unique<detail::Facade>(services()));
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"services 3", "consent"}));
  EXPECT_EQ(settings.apiKey(), "early-key");
}

TEST_F(ConfigurationTest, AThrowingHandlerDoesNotStopTheQueue) {
  connect->fetchServices(nullptr, [](Connect::ServiceList, ErrorPtr) { throw std::runtime_error("host bug"); });
  connect->fetchServices(nullptr, nullptr);
  auto [services, error] = list(&Connect::fetchServices);
  EXPECT_EQ(services.size(), 3u);
  EXPECT_EQ(logger->errorLinesWith({"completion handler", "host bug"}), 1u);
}

// Screens that fail as they are made, so that the call's work throws before it answers.
class ThrowingConsentScreens final : public detail::ConsentScreens {
 public:
  bool present(const ConsentList&, const detail::TelemetrySpanPtr&, std::shared_ptr<CancellationTicket>,
               Completion) override {
    throw std::runtime_error("consent screen bug");
  }
};
class ThrowingLinkScreens final : public detail::LinkScreens {
 public:
  ViewControllerPtr makeSignInScreen(const detail::TelemetrySpanPtr&, std::shared_ptr<detail::Channel>, bool, TicketPtr,
                                     SignInCompletion) override {
    throw std::runtime_error("sign-in screen bug");
  }
  ViewControllerPtr makeProfilesScreen(ProfilesArguments, ProfilesCompletion) override {
    throw std::runtime_error("profile screen bug");
  }
};

// Known fault: a call whose work threw before it answered finished its unit without ever
// calling the host's handler.
TEST_F(ConfigurationTest, ACallWhoseWorkThrowsStillAnswersItsHandlerOnce) {
  ScopedRecordingUI ui;  // a window to present on
  auto throwing = services();
  throwing.consentScreens = std::make_shared<ThrowingConsentScreens>();
  throwing.linkScreens = std::make_shared<ThrowingLinkScreens>();
  auto sdk = detail::ConnectAccess::make(std::make_unique<detail::Facade>(throwing));
  auto requiresConsent = [&] {
    return std::get<0>(await<bool, ErrorPtr>([&](auto done) { sdk->requiresUserConsent(nullptr, done); }));
  };
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  options.setAccessToken(std::string("access-1"));
  sdk->configure(options);
  auto [services, listError] =
      await<Connect::ServiceList, ErrorPtr>([&](auto done) { sdk->fetchServices(nullptr, done); });
  ASSERT_EQ(listError, nullptr);
  std::shared_ptr<StreamingService> kids;
  for (const auto& s : services) {
    if (s->name() == "Kidstube") kids = s;
  }
  ASSERT_NE(kids, nullptr);

  struct Case {
    const char* what;
    Json pending;  // the consents the back-end lists; a check before caches them
    std::function<void(std::function<void(ErrorPtr)> answer)> call;
  };
  const Case cases[] = {
      {"requestUserConsent", backend.legalConsents(),
       [&](auto answer) { sdk->requestUserConsent(nullptr, [answer](bool, ErrorPtr e) { answer(e); }); }},
      {"linkService", Json::array(),
       [&](auto answer) {
         sdk->linkService(kids, nullptr, [answer](std::shared_ptr<StreamingService>, bool, ErrorPtr e) { answer(e); });
       }},
  };
  for (const auto& c : cases) {
    backend.setFixture("legal-consents", c.pending);
    clock->advance(std::chrono::hours(48));
    requiresConsent();  // the consents are cached: the call's work runs through at once
    logger->clear();
    int calls = 0;
    ErrorPtr error;
    c.call([&](ErrorPtr e) {
      ++calls;
      error = std::move(e);
    });
    requiresConsent();  // answers only once the throwing call's unit has finished
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_EQ(codeOf(error), ErrorCodeUnknown) << c.what;
    EXPECT_EQ(logger->errorLinesWith({"screen bug"}), 1u) << c.what;
  }
}

}  // namespace
}  // namespace ztk::test
