// The three listings against the local back-end: pull, catalogue, filters, failures and
// cancellation; and the pull and push of login infos, which lose no change not yet sent
// while the tokens stay those of its user, and send none under another's.
#include <gtest/gtest.h>

#include <future>

#include "Connect/ConnectFixture.h"
#include "LocalBackend/SocketServer.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/WebViewInputElementsData.h"
#include "Services/Rest/RestBuildSettings.h"
#include "ZandrelTetherKit/UrlErrors.h"

namespace ztk::test {
namespace {

using Names = std::vector<std::string>;

class ServiceListingTest : public ConnectFixture {
 protected:
  std::size_t accountRequests() { return backend.requests("", "/v1/services/linked*").size(); }
  std::size_t channelRequests() { return backend.requests("GET", "/api/v10/content").size(); }

  // A login info of the account back-end's form.
  static Json storedLoginInfo(const std::string& id, const std::string& user, bool valid, int broken,
                              const std::string& updated) {
    return {{"ID", id},
            {"Credentials",
             {{"Username", user},
              {"Password", nullptr},
              {"ProfileID", nullptr},
              {"PIN", nullptr},
              {"CachedState", "state-" + id},
              {"CachedStateVersion", 1}}},
            {"IsBroken", broken},
            {"IsValid", valid},
            {"LoginPerformed", false},
            {"LoginPerformedAt", nullptr},
            {"PreferredProfile", nullptr},
            {"Updated", updated}};
  }

  // Changes the cached login info of a channel as linking does, so that it is still to be sent.
  void changeLocally(const std::string& id, const std::string& user) {
    auto info = userStore.getChannelLoginInfo(id);
    if (!info) {
      info = std::make_shared<detail::ChannelLoginInfo>();
      info->ID = id;
    }
    info->Username = user;
    ASSERT_TRUE(userStore.setChannelLoginInfo(id, id, true, info, true));
  }
  std::string pushedUser(const std::string& id) {
    for (const auto& info : backend.linkedServices()) {
      if (info.value("ID", "") == id) return info["Credentials"].value("Username", "");
    }
    return "<none>";
  }
};

TEST_F(ServiceListingTest, WithoutTokensEveryPersonalisedServiceIsListedWithoutAPull) {
  auto [services, error] = list(&Connect::fetchServices);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(lastOnMainQueue);
  EXPECT_EQ(names(services), (Names{"Cinema Plus", "Kidstube", "Streamflix"}));
  EXPECT_EQ(accountRequests(), 0u);
  for (const auto& s : services) EXPECT_EQ(s->link(), nullptr) << *s->name();
  auto spans = spansNamed("fetch_services");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(attribute(spans[0], "service.count"), "3");
}

TEST_F(ServiceListingTest, TheLinkedAndTheBrokenServicesFollowThePulledLoginInfos) {
  signIn();
  auto [all, allError] = list(&Connect::fetchServices);
  EXPECT_EQ(allError, nullptr);
  EXPECT_EQ(names(all).size(), 3u);
  for (const auto& s : all) {
    EXPECT_EQ(s->link() != nullptr, s->id() != "flix") << *s->id() << ": flix has no login info";
  }
  auto [linked, linkedError] = list(&Connect::fetchLinkedServices);
  EXPECT_EQ(linkedError, nullptr);
  EXPECT_EQ(names(linked), (Names{"Cinema Plus"}));
  ASSERT_NE(linked[0]->link(), nullptr);
  EXPECT_EQ(linked[0]->link()->username(), "ben@example.test");
  EXPECT_FALSE(linked[0]->link()->isBroken());
  auto [broken, brokenError] = list(&Connect::fetchBrokenServices);
  EXPECT_EQ(brokenError, nullptr);
  EXPECT_EQ(names(broken), (Names{"Kidstube"}));
  EXPECT_TRUE(broken[0]->link()->isBroken());

  const auto pulls = backend.requests("GET", "/v1/services/linked*");
  ASSERT_EQ(pulls.size(), 3u);
  EXPECT_EQ(pulls[0].query, "") << "the first pull asks for everything";
  EXPECT_NE(pulls[1].query.find("2024-05-02T10:00:00"), std::string::npos) << "then since the newest";
  auto down = spansNamed("sync_linked_services_down");
  ASSERT_EQ(down.size(), 3u);
  EXPECT_EQ(attribute(down[0], "service.ids"), "cine,kids");
  EXPECT_EQ(attribute(down[0], "service.sync.count"), "2");
  EXPECT_EQ(attribute(spansNamed("fetch_linked_services")[0], "service.count"), "1");
}

TEST_F(ServiceListingTest, AFailedPullEndsOnlyTheLinkedAndBrokenListings) {
  signIn();
  using Listing = ConnectFixture::Listing;
  struct Case {
    const char* span;
    Listing listing;
    std::size_t listed;
  };
  const Case cases[] = {{"fetch_services", &Connect::fetchServices, 3},
                        {"fetch_linked_services", &Connect::fetchLinkedServices, 0},
                        {"fetch_broken_services", &Connect::fetchBrokenServices, 0}};
  for (const auto& c : cases) {
    backend.clearRequests();
    backend.inject({"GET", detail::settings::accountHost, "/v1/services/linked*", {400, {}, "", "text/plain"}, 1});
    auto [services, error] = list(c.listing);
    EXPECT_EQ(codeOf(error), ErrorCodeNetworkRequestFailed) << c.span;
    EXPECT_EQ(services.size(), c.listed) << c.span;
    EXPECT_EQ(channelRequests(), c.listed ? 2u : 0u) << c.span << ": the catalogue is asked only when listing all";
    auto spans = spansNamed(c.span);
    ASSERT_EQ(spans.size(), 1u) << c.span;
    EXPECT_EQ(spans[0].status().isOk(), c.listed > 0) << c.span;
    EXPECT_EQ(attribute(spans[0], "service.count"), c.listed ? "3" : "<absent>") << c.span;
  }
  EXPECT_TRUE(logger->contains("Fetch linked services sync error - "));
}

// Errors of the HTTP transport reach the host as they are, in the public URL error domain.
TEST_F(ServiceListingTest, ATransportErrorReachesTheHostInThePublicUrlDomain) {
  signIn();
  std::string data = "{}";
  for (std::size_t i = 0; i < detail::RestService::kMaximumAnswerListLength; ++i) data += ",{}";
  backend.inject({"GET",
                  detail::settings::accountHost,
                  "/v1/services/linked*",
                  {200, {}, R"({"data":[)" + data + "]}", "application/json"},
                  1});
  auto [services, error] = list(&Connect::fetchLinkedServices);
  EXPECT_TRUE(services.empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), ztk::UrlErrorDomain);
  EXPECT_EQ(error->code(), ztk::UrlErrorDataLengthExceedsMaximum);
  const auto url = error->userInfoValue<std::string>(ztk::UrlErrorFailingUrlKey);
  ASSERT_TRUE(url);
  EXPECT_NE(url->find("/v1/services/linked"), std::string::npos);
}

TEST_F(ServiceListingTest, NoChannelListEndsWithTheFetchingError) {
  const std::string cds1 = "cds1" + std::string(detail::settings::contentDomainSuffix);
  backend.inject({"GET", cds1, "/api/v10/content", {404, {}, "", "text/plain"}, 1});
  auto [services, error] = list(&Connect::fetchServices);
  EXPECT_TRUE(services.empty());
  EXPECT_EQ(codeOf(error), ErrorCodeServiceFetchingFailed);
  EXPECT_TRUE(spansNamed("fetch_services")[0].status().isError());
}

// Known fault: the fetching error told nothing of why: a back-end that cannot be reached
// and one that refuses answered alike.
TEST_F(ServiceListingTest, TheFetchingErrorCarriesTheBackEndsErrorUnderneath) {
  const std::string fetchingText = Errors::createError(ErrorCodeServiceFetchingFailed)->localizedDescription();
  auto expectFetchingError = [&](const ErrorPtr& error, const std::string& domain, std::int64_t code,
                                 const std::string& what) {
    ASSERT_TRUE(error) << what;
    EXPECT_EQ(error->domain(), ErrorDomain) << what;
    EXPECT_EQ(error->code(), ErrorCodeServiceFetchingFailed) << what;
    EXPECT_EQ(error->localizedDescription(), fetchingText) << what;
    const auto underlying = error->userInfoValue<ErrorPtr>(UnderlyingErrorKey);
    ASSERT_TRUE(underlying && *underlying) << what;
    EXPECT_EQ((*underlying)->domain(), domain) << what << ": " << (*underlying)->localizedDescription();
    EXPECT_EQ((*underlying)->code(), code) << what << ": " << (*underlying)->localizedDescription();
  };

  // The content back-end refuses the channel list, after a pull that succeeded.
  signIn();
  const std::string cds1 = "cds1" + std::string(detail::settings::contentDomainSuffix);
  for (Listing listing : {&Connect::fetchServices, &Connect::fetchLinkedServices, &Connect::fetchBrokenServices}) {
    backend.inject({"GET", cds1, "/api/v10/content", {404, {}, "", "text/plain"}, 1});
    auto [services, error] = list(listing);
    EXPECT_TRUE(services.empty());
    expectFetchingError(error, ErrorDomain, ErrorCodeNetworkRequestFailed, "refused");
  }

  // No back-end at all (without tokens there is no pull, whose own error would end the call).
  std::uint16_t closedPort;
  {
    backend::RawServer gone(backend::RawServer::Behaviour::CloseWithoutReply);
    closedPort = gone.port();
  }
  // A peer that answers the TLS greeting with plain HTTP, at the end of a proxy's tunnel.
  backend::RawServer plain(backend::RawServer::Behaviour::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  backend::ConnectProxy toPlain([&](const std::string&, std::uint16_t) { return plain.port(); });
  struct Case {
    const char* what;
    std::uint16_t proxyPort;
    std::int64_t code;
  };
  const Case cases[] = {
      {"no back-end can be reached", closedPort, UrlErrorCannotConnectToHost},
      {"no TLS with the back-end", toPlain.port(), UrlErrorSecureConnectionFailed},
  };
  for (const auto& c : cases) {
    ConnectOptions options;
    options.setExtra({{"ProxyHost", "127.0.0.1"}, {"ProxyPort", c.proxyPort}});
    connect->configure(options);
    awaitQueuedCalls();
    auto [services, error] = list(&Connect::fetchServices);
    EXPECT_TRUE(services.empty()) << c.what;
    expectFetchingError(error, UrlErrorDomain, c.code, c.what);
  }
}

TEST_F(ServiceListingTest, ACancelledTicketEndsAsCancelledBeforeAnyRequest) {
  using Listing = ConnectFixture::Listing;
  for (bool signedIn : {false, true}) {
    if (signedIn) signIn();
    for (Listing listing : {&Connect::fetchServices, &Connect::fetchLinkedServices, &Connect::fetchBrokenServices}) {
      backend.clearRequests();
      auto ticket = std::make_shared<CancellationTicket>();
      ticket->cancel();
      auto [services, error] = list(listing, ticket);
      EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled) << signedIn;
      EXPECT_TRUE(services.empty());
      EXPECT_TRUE(backend.requests().empty());
    }
  }
}

TEST_F(ServiceListingTest, CancellingDuringThePullEndsTheCall) {
  signIn();
  std::promise<void> release;
  backend.hold("GET", "/v1/services/linked*", release.get_future().share());
  auto ticket = std::make_shared<CancellationTicket>();
  auto [services, error] = await<Connect::ServiceList, ErrorPtr>([&](auto done) {
    connect->fetchLinkedServices(ticket, done);
    ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 1; }));
    ticket->cancel();
  });
  release.set_value();
  EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_TRUE(services.empty());
  EXPECT_EQ(channelRequests(), 0u);
  // Known fault: the cancellation was logged as an error, line after line.
  EXPECT_EQ(logger->errorLinesWith({}), 0u) << "a cancelled call is no error";
  EXPECT_TRUE(logger->contains("Fetch linked services sync error - "));
}

TEST_F(ServiceListingTest, CancellingDuringTheCatalogueEndsTheCall) {
  std::promise<void> release;
  backend.hold("GET", "/api/v10/content", release.get_future().share());
  auto ticket = std::make_shared<CancellationTicket>();
  auto [services, error] = await<Connect::ServiceList, ErrorPtr>([&](auto done) {
    connect->fetchServices(ticket, done);
    ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() >= 1; }));
    ticket->cancel();
  });
  release.set_value();
  EXPECT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_TRUE(services.empty());
  EXPECT_EQ(logger->errorLinesWith({}), 0u) << "a cancelled call is no error";
  EXPECT_TRUE(logger->contains("Fetch services error - "));
}

TEST_F(ServiceListingTest, ALoginInfoNoLongerValidForgetsTheRememberedForm) {
  signIn();
  userStore.setChannelWebViewInputFieldsInfo("cine", std::make_shared<detail::WebViewInputElementsData>());
  userStore.setChannelWebViewInputFieldsInfo("kids", std::make_shared<detail::WebViewInputElementsData>());
  backend.setFixture(
      "linked-services",
      Json::array({storedLoginInfo("cine", "ben@example.test", false, 1, "2024-05-03T10:00:00.000000Z"),
                   storedLoginInfo("kids", "cara@example.test", true, 1, "2024-05-03T10:00:00.000000Z")}));
  auto [linked, error] = list(&Connect::fetchLinkedServices);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(linked.empty());
  EXPECT_EQ(userStore.getChannelWebViewInputFieldsInfo("cine"), nullptr);
  EXPECT_NE(userStore.getChannelWebViewInputFieldsInfo("kids"), nullptr);
  EXPECT_FALSE(userStore.getChannelLoginInfo("cine")->IsValid) << "and the login info is stored";
}

TEST_F(ServiceListingTest, AFormRememberedBeforeAConfigureIsForgottenAsWell) {
  userStore.setChannelWebViewInputFieldsInfo("cine", std::make_shared<detail::WebViewInputElementsData>());
  signIn();  // configures, as every host does at start, which empties the store's caches
  backend.setFixture(
      "linked-services",
      Json::array({storedLoginInfo("cine", "ben@example.test", false, 1, "2024-05-03T10:00:00.000000Z")}));
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr);
  EXPECT_TRUE(logger->contains("Clearing autofill data for unlinked service cine"));
  EXPECT_TRUE(userStorePlatform.getServiceSettingKeys(1, "ztk.SID_Shared").empty()) << "the keychain item is gone";
  EXPECT_FALSE(detail::UserStoreService(userStorePlatform).hasChannelWebViewInputFieldsInfo("cine"))
      << "a new store over the same keychain does not find it";
  EXPECT_FALSE(userStore.getChannelLoginInfo("cine")->IsValid) << "and the login info is stored";
}

TEST_F(ServiceListingTest, APushSendsTheChangesOnceAndAFailedOneAgain) {
  signIn();
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr);
  backend.clearRequests();
  auto push = [&] {
    return std::get<0>(await<ErrorPtr>([&](auto done) { facade().syncLinkedServicesUp(nullptr, nullptr, done); }));
  };

  EXPECT_EQ(push(), nullptr);
  EXPECT_TRUE(backend.requests().empty()) << "nothing changed, nothing sent";

  changeLocally("cine", "ben.new@example.test");
  backend.inject({"PATCH", detail::settings::accountHost, "/v1/services/linked*", {400, {}, "", "text/plain"}, 1});
  EXPECT_EQ(codeOf(push()), ErrorCodeNetworkRequestFailed);
  EXPECT_EQ(pushedUser("cine"), "ben@example.test");
  EXPECT_EQ(push(), nullptr);
  EXPECT_EQ(pushedUser("cine"), "ben.new@example.test");
  EXPECT_EQ(backend.requests("PATCH", "/v1/services/linked*").size(), 2u);
  EXPECT_EQ(push(), nullptr);
  EXPECT_EQ(backend.requests("PATCH", "/v1/services/linked*").size(), 2u) << "sent once";
  auto up = spansNamed("sync_linked_services_up");
  ASSERT_EQ(up.size(), 4u);
  EXPECT_EQ(attribute(up[1], "service.ids"), "cine");
  EXPECT_TRUE(up[1].status().isError());
}

// Known fault: a pull replaced a change not yet sent, which was then lost.
TEST_F(ServiceListingTest, APullKeepsAChangeNotYetSent) {
  signIn();
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr);
  changeLocally("cine", "ben.local@example.test");
  backend.setFixture(
      "linked-services",
      Json::array({storedLoginInfo("cine", "ben.server@example.test", true, 0, "2024-06-01T10:00:00.000000Z")}));
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr);
  EXPECT_EQ(userStore.getChannelLoginInfo("cine")->Username, "ben.local@example.test");
  ASSERT_EQ(std::get<0>(await<ErrorPtr>([&](auto done) { facade().syncLinkedServicesUp(nullptr, nullptr, done); })),
            nullptr);
  EXPECT_EQ(pushedUser("cine"), "ben.local@example.test");
}

// Known fault: setting tokens, configuring or clearing user data emptied the login-info
// cache with the changes not yet sent.
TEST_F(ServiceListingTest, ChangesNotYetSentAreSentBeforeTheUserChanges) {
  struct Case {
    const char* what;
    std::function<void(Connect&)> change;
  };
  const Case cases[] = {
      {"setUserTokens", [](Connect& c) { c.setUserTokens(std::string("access-2"), std::nullopt); }},
      {"configure",
       [](Connect& c) {
         ConnectOptions options;
         options.setKey(std::string("app-key"));
         options.setAccessToken(std::string("access-2"));
         c.configure(options);
       }},
      {"configure with Reset",
       [](Connect& c) {
         ConnectOptions options;
         options.setExtra({{"Reset", true}});
         c.configure(options);
       }},
      {"clearUserData", [](Connect& c) { c.clearUserData(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    signIn();
    backend.clearRequests();
    const std::string user = "user-" + std::to_string(++n) + "@example.test";
    changeLocally("cine", user);
    c.change(*connect);
    awaitQueuedCalls();
    const auto pushes = backend.requests("PATCH", "/v1/services/linked*");
    ASSERT_EQ(pushes.size(), 1u) << c.what;
    EXPECT_EQ(pushes[0].header("Authorization"), "Bearer access-1") << c.what << ": with the tokens of the change";
    EXPECT_EQ(pushedUser("cine"), user) << c.what;
    EXPECT_TRUE(userStore.getChannelLoginInfoCacheChanges().empty()) << c.what;
  }
}

// Known fault: a change that the push before could not send was kept across a token change
// and then sent under the next user's tokens, whoever they belong to.
TEST_F(ServiceListingTest, AChangeThatCouldNotBeSentGoesWithTheTokensItWasMadeUnder) {
  struct Case {
    const char* what;
    std::function<void(Connect&)> change;
  };
  const Case cases[] = {
      {"setUserTokens", [](Connect& c) { c.setUserTokens(std::string("access-2"), std::nullopt); }},
      {"setUserTokens without tokens", [](Connect& c) { c.setUserTokens(std::nullopt, std::nullopt); }},
      {"clearUserData", [](Connect& c) { c.clearUserData(); }},
      {"configure", [](Connect& c) { c.configure(ConnectOptions()); }},
  };
  for (const auto& c : cases) {
    signIn();
    logger->clear();
    changeLocally("cine", std::string("ben.offline@example.test"));
    backend.inject({"PATCH", detail::settings::accountHost, "/v1/services/linked*", {400, {}, "", "text/plain"}, 1});
    c.change(*connect);
    awaitQueuedCalls();
    EXPECT_TRUE(userStore.getChannelLoginInfoCacheChanges().empty()) << c.what;
    EXPECT_TRUE(logger->contains("Dropping 1 service link changes not sent under the previous tokens")) << c.what;

    signIn("access-2");
    backend.clearRequests();
    ASSERT_EQ(std::get<0>(await<ErrorPtr>([&](auto done) { facade().syncLinkedServicesUp(nullptr, nullptr, done); })),
              nullptr);
    EXPECT_TRUE(backend.requests("PATCH", "/v1/services/linked*").empty()) << c.what << ": nothing of the old user";
    EXPECT_NE(pushedUser("cine"), "ben.offline@example.test") << c.what;
  }
}

// The SDK's own renewal gives the same user new tokens: a change not yet sent stays and is
// sent under them.
TEST_F(ServiceListingTest, AChangeNotYetSentOutlivesTheSdksOwnTokenRenewal) {
  signIn();
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr);
  changeLocally("cine", "ben.kept@example.test");
  backend.inject({"PATCH", detail::settings::accountHost, "/v1/services/linked*", {400, {}, "", "text/plain"}, 1});
  auto push = [&] {
    return std::get<0>(await<ErrorPtr>([&](auto done) { facade().syncLinkedServicesUp(nullptr, nullptr, done); }));
  };
  ASSERT_NE(push(), nullptr);

  backend.requireAccessToken(std::string("access-renewed"));
  backend.acceptRefreshToken(std::string("refresh-1"));
  ASSERT_EQ(list(&Connect::fetchLinkedServices).second, nullptr) << "a 401 renews the tokens";
  const auto renewed = backend.currentAccessToken();
  ASSERT_TRUE(renewed);
  ASSERT_EQ(settings.userTokens()->AccessToken(), renewed);
  backend.clearRequests();
  EXPECT_EQ(push(), nullptr);
  const auto pushes = backend.requests("PATCH", "/v1/services/linked*");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].header("Authorization"), "Bearer " + *renewed);
  EXPECT_EQ(pushedUser("cine"), "ben.kept@example.test");
}

// Known fault: a change made without tokens was sent under the first tokens the host set,
// whoever they belong to.
TEST_F(ServiceListingTest, ChangesMadeWithoutAUserAreNotSentUnderTheFirstOne) {
  changeLocally("cine", "ben.early@example.test");
  signIn();
  EXPECT_TRUE(backend.requests("PATCH", "/v1/services/linked*").empty());
  EXPECT_TRUE(userStore.getChannelLoginInfoCacheChanges().empty());
  EXPECT_TRUE(logger->contains("Dropping 1 service link changes not sent under the previous tokens"));
}

}  // namespace
}  // namespace ztk::test
