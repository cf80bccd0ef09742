// Categories, content per category and service, search, children, details and images
// against the local back-end's content fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>

#include "Connect/ConnectFixture.h"
#include "LocalBackend/SocketServer.h"
#include "Services/Rest/RestBuildSettings.h"
#include "ZandrelTetherKit/StreamingCategories.h"

namespace ztk::test {
namespace {

using Names = std::vector<std::string>;

class ContentTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    // Streamflix is linked with its account's name and password; no consent is pending.
    Json linked = backend.linkedServices();
    linked.push_back({{"ID", "flix"},
                      {"Credentials",
                       {{"Username", "anna@example.test"},
                        {"Password", "harbour-1"},
                        {"ProfileID", nullptr},
                        {"PIN", nullptr},
                        {"CachedState", nullptr},
                        {"CachedStateVersion", 0}}},
                      {"IsBroken", 0},
                      {"IsValid", true},
                      {"Updated", "2024-05-03T10:00:00.000000Z"}});
    backend.setFixture("linked-services", linked);
    backend.setFixture("legal-consents", Json::array());
    signIn();
    auto [services, error] = list(&Connect::fetchServices);
    ASSERT_EQ(error, nullptr);
    for (const auto& s : services) byId[s->id().value_or("")] = s;
    ASSERT_EQ(byId.size(), 3u);
  }

  struct ContentCall {
    std::vector<std::pair<std::string, std::int64_t>> serviceErrors;  // service id, code
    std::vector<std::string> categories;                              // "category/service:count[:code]"
    Connect::CategoryResults results;
    ErrorPtr error;
  };
  ContentCall fetchContent(const Connect::CategoryList& categories, const Connect::ServiceList& services,
                           Connect::TicketPtr ticket = nullptr, std::function<void()> whileRunning = {}) {
    auto call = std::make_shared<ContentCall>();
    auto [results, error] = await<Connect::CategoryResults, ErrorPtr>([&](auto done) {
      connect->fetchContent(
          categories, services, ticket,
          [call](std::shared_ptr<StreamingService> s, ErrorPtr e) {
            call->serviceErrors.push_back({s->id().value_or(""), e ? e->code() : 0});
          },
          [call](std::shared_ptr<StreamingCategory> c, std::shared_ptr<StreamingService> s,
                 Connect::ContentList content, ErrorPtr e) {
            call->categories.push_back(c->name().value_or("") + "/" + s->id().value_or("") + ":" +
                                       std::to_string(content.size()) + (e ? ":" + std::to_string(e->code()) : ""));
          },
          done);
      if (whileRunning) whileRunning();
    });
    call->results = results;
    call->error = error;
    return *call;
  }
  // "category/service:count" of every service result.
  static Names described(const Connect::CategoryResults& results) {
    Names out;
    for (const auto& r : results) {
      for (const auto& s : r->services()) {
        out.push_back(r->category()->name().value_or("") + "/" + s->service()->id().value_or("") + ":" +
                      std::to_string(s->content().size()));
      }
    }
    return out;
  }
  // Makes a consent pending, past the consents service's cache, so that a consent request
  // shows its screen.
  void makeAConsentPending() {
    backend.setFixture("legal-consents", Json::array({{{"id", "c-news"},
                                                       {"mandatory", false},
                                                       {"status", 0},
                                                       {"actionable", true},
                                                       {"timestamp", "2024-04-01T00:00:00.000000Z"}}}));
    clock->advance(std::chrono::hours(48));
  }
  // Starts a consent request that waits for the user (consentScreens->shown[0]) and holds
  // the default queue meanwhile.
  void holdTheQueueWithAConsentRequest() {
    makeAConsentPending();
    connect->requestUserConsent(nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !consentScreens->shown.empty(); }));
  }
  std::size_t personalRequests() { return backend.requests("POST", "/api/v10/content/*/personal*").size(); }

  Connect::CategoryList categories = {StreamingCategories::continueWatching(), StreamingCategories::yourWatchlist(),
                                      StreamingCategories::recommendedForYou()};
  std::map<std::string, std::shared_ptr<StreamingService>> byId;
};

TEST_F(ContentTest, CategoriesAreListedEvenWhileAConsentIsPending) {
  backend.setFixture("legal-consents", Json::array({{{"id", "c-terms"},
                                                     {"mandatory", true},
                                                     {"status", 0},
                                                     {"actionable", true},
                                                     {"timestamp", "2024-04-01T00:00:00.000000Z"}}}));
  auto [categoryList, error] =
      await<Connect::CategoryList, ErrorPtr>([&](auto done) { connect->fetchCategories(nullptr, done); });
  EXPECT_EQ(error, nullptr);
  Names names;
  for (const auto& c : categoryList) names.push_back(c->name().value_or(""));
  EXPECT_EQ(names, (Names{"New", "Kids"}));
  EXPECT_EQ(attribute(spansNamed("fetch_categories")[0], "service.category.count"), "2");
}

TEST_F(ContentTest, ContentArrivesPerCategoryAndServiceAndEachChildOnce) {
  auto call = fetchContent(categories, {byId["flix"], byId["cine"], byId["kids"]});
  EXPECT_EQ(call.error, nullptr);
  EXPECT_EQ(described(call.results),
            (Names{"Continue Watching/flix:2", "Continue Watching/cine:0", "Continue Watching/kids:0",
                   "Your Watchlist/flix:2", "Your Watchlist/cine:0", "Your Watchlist/kids:0",
                   "Recommended for You/flix:0", "Recommended for You/cine:1", "Recommended for You/kids:0"}));
  std::sort(call.categories.begin(), call.categories.end());
  EXPECT_EQ(call.categories,
            (Names{"Continue Watching/flix:2", "Recommended for You/cine:1", "Your Watchlist/flix:2"}));
  ASSERT_EQ(call.serviceErrors.size(), 1u);
  EXPECT_EQ(call.serviceErrors[0], (std::pair<std::string, std::int64_t>{"kids", ErrorCodeServiceLoginFailed}));

  const auto& first = call.results[0]->services()[0]->content();
  EXPECT_EQ(first[0]->title(), "Harbour Lights");
  EXPECT_EQ(first[0]->path(), (Names{"Streamflix", "Continue watching"}));
  auto flix = catalogue.getChannelFromCache("Streamflix");
  ASSERT_NE(flix, nullptr);
  for (const auto& folder : flix->Children) {
    if (folder->Name == "Continue watching") {
      EXPECT_EQ(folder->Children.size(), 2u) << "each child once";
    }
  }
  EXPECT_TRUE(byId["kids"]->link()->isBroken());
  EXPECT_FALSE(backend.requests("PATCH", "/v1/services/linked*").empty()) << "the renewed states are pushed";

  auto span = spansNamed("fetch_content");
  ASSERT_EQ(span.size(), 1u);
  EXPECT_TRUE(span[0].status().isOk());
  EXPECT_EQ(attribute(span[0], "service.ids"), "flix,cine,kids");
  EXPECT_EQ(spansNamed("fetch_service_categories").size(), 3u);
  EXPECT_EQ(spansNamed("fetch_service_category").size(), 3u);
}

TEST_F(ContentTest, APendingConsentStopsContentAndSearchBeforeAnyRequest) {
  backend.setFixture("legal-consents", Json::array({{{"id", "c-terms"},
                                                     {"mandatory", true},
                                                     {"status", 0},
                                                     {"actionable", true},
                                                     {"timestamp", "2024-04-01T00:00:00.000000Z"}}}));
  clock->advance(std::chrono::hours(48));
  backend.clearRequests();
  auto call = fetchContent(categories, {byId["flix"]});
  EXPECT_EQ(codeOf(call.error), ErrorCodeUserConsentRequired);
  EXPECT_TRUE(call.results.empty());
  EXPECT_TRUE(call.serviceErrors.empty());
  auto [found, searchError] = await<Connect::SearchResults, ErrorPtr>(
      [&](auto done) { connect->searchContent({byId["flix"]}, "glacier", nullptr, nullptr, done); });
  EXPECT_EQ(codeOf(searchError), ErrorCodeUserConsentRequired);
  EXPECT_EQ(personalRequests(), 0u);
  EXPECT_EQ(backend.requests("GET", "/api/v10/content/*/search/*").size(), 0u);
  for (const char* name : {"fetch_content", "search_content"}) {
    auto span = spansNamed(name);
    ASSERT_EQ(span.size(), 1u) << name;
    EXPECT_TRUE(span[0].status().isOk()) << name;
    EXPECT_EQ(attribute(span[0], "consent.required"), "true") << name;
  }
}

TEST_F(ContentTest, ACategoryThatFailsDoesNotStopItsService) {
  const std::string cds1 = "cds1" + std::string(detail::settings::contentDomainSuffix);
  backend.inject({"GET", cds1, "/api/v10/content/flix-continue", {400, {}, "", "text/plain"}, 1});
  auto call = fetchContent(categories, {byId["flix"], std::make_shared<StreamingService>()});
  EXPECT_EQ(call.error, nullptr);
  std::sort(call.categories.begin(), call.categories.end());
  EXPECT_EQ(call.categories, (Names{"Continue Watching/flix:0:" + std::to_string(ErrorCodeNetworkRequestFailed),
                                    "Your Watchlist/flix:2"}));
  ASSERT_EQ(call.serviceErrors.size(), 1u);
  EXPECT_EQ(call.serviceErrors[0].second, ErrorCodeServiceTemporarilyUnavailable) << "a service that is not listed";
}

TEST_F(ContentTest, NoServicesGiveAnEmptyAnswer) {
  backend.clearRequests();
  auto call = fetchContent(categories, {});
  EXPECT_EQ(call.error, nullptr);
  EXPECT_TRUE(call.results.empty());
  EXPECT_EQ(personalRequests(), 0u);
}

TEST_F(ContentTest, AtMostThreeServicesAreInFlight) {
  std::promise<void> release;
  backend.hold("POST", "/api/v10/content/*/personal*", release.get_future().share());
  // Counted on the SDK's side: a service is started when its line is written.
  auto started = [&] {
    std::size_t n = 0;
    for (const auto& line : logger->lines()) {
      n += line.find("Load service categories for") != std::string::npos && line.find("complete") == std::string::npos;
    }
    return n;
  };
  const Connect::ServiceList five = {byId["flix"], byId["cine"], byId["kids"], byId["flix"], byId["cine"]};
  auto call = fetchContent(categories, five, nullptr, [&] {
    ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 3; }));
    pumpPending();
    EXPECT_EQ(started(), 3u) << "the fourth waits for one of the first three";
    release.set_value();
  });
  EXPECT_EQ(call.error, nullptr);
  EXPECT_EQ(started(), 5u);
  EXPECT_EQ(backend.heldRequests(), 5);
  EXPECT_EQ(call.serviceErrors.size(), 1u) << "kids once; the repeated services add to the first results";
  EXPECT_EQ(call.results[0]->services()[0]->content().size(), 4u) << "Streamflix twice, in its first result";
}

TEST_F(ContentTest, CancellingMidFanOutSkipsTheRestAndHandsOverWhatWasGathered) {
  std::promise<void> release;
  backend.hold("POST", "/api/v10/content/*/personal*", release.get_future().share());
  auto ticket = std::make_shared<CancellationTicket>();
  const Connect::ServiceList five = {byId["flix"], byId["cine"], byId["kids"], byId["flix"], byId["cine"]};
  auto call = fetchContent(categories, five, ticket, [&] {
    ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 3; }));
    ticket->cancel();
  });
  release.set_value();
  ASSERT_EQ(codeOf(call.error), ErrorCodeOperationCanceled);
  const auto partial = call.error->userInfoValue<Connect::CategoryResults>(ErrorUserInfoPartialResultKey);
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, call.results);
  EXPECT_EQ(call.results.size(), 3u);
  EXPECT_EQ(personalRequests(), 3u) << "the last two services are skipped";
  EXPECT_EQ(call.serviceErrors.size(), 3u) << "the three in flight end cancelled";
  for (const auto& [id, code] : call.serviceErrors) EXPECT_EQ(code, ErrorCodeOperationCanceled) << id;
  EXPECT_TRUE(call.categories.empty());
}

// Known fault: the phrase was escaped for a query but put into a path segment, and went into
// the logs and spans.
TEST_F(ContentTest, SearchKeepsThePhraseOneSegmentAndOutOfLogsAndSpans) {
  const std::string phrase = "Either/Or?#1";
  std::vector<std::string> perService;
  auto [results, error] = await<Connect::SearchResults, ErrorPtr>([&](auto done) {
    connect->searchContent(
        {byId["flix"], byId["cine"], std::make_shared<StreamingService>()}, "Or?", nullptr,
        [&](std::shared_ptr<StreamingService> s, Connect::ContentList content, ErrorPtr e) {
          perService.push_back(s->id().value_or("-") + ":" + std::to_string(content.size()) +
                               (e ? ":" + std::to_string(e->code()) : ""));
        },
        done);
  });
  EXPECT_EQ(error, nullptr);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_EQ(results[0]->content().size(), 1u);
  EXPECT_EQ(results[0]->content()[0]->title(), "Either/Or?");
  std::sort(perService.begin(), perService.end());
  EXPECT_EQ(perService, (Names{"-:0:" + std::to_string(ErrorCodeServiceTemporarilyUnavailable), "cine:0", "flix:1"}));
  EXPECT_EQ(attribute(spansNamed("search_content")[0], "service.search.results.count"), "1");

  backend.clearRequests();
  auto [more, moreError] = await<Connect::SearchResults, ErrorPtr>(
      [&](auto done) { connect->searchContent({byId["flix"]}, phrase, nullptr, nullptr, done); });
  EXPECT_EQ(moreError, nullptr);
  const auto searches = backend.requests("GET", "/api/v10/content/flix/search/*");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].rawPath, "/api/v10/content/flix/search/Either%2FOr%3F%231");
  EXPECT_TRUE(searches[0].query.empty());

  for (const auto& line : logger->lines()) {
    EXPECT_EQ(line.find("Or?"), std::string::npos) << line;
  }
  for (const auto& span : spanRecorder->spans()) {
    for (const auto& [key, value] : span.attributes()) {
      EXPECT_EQ(value.description().find("Or?"), std::string::npos) << span.name() << " " << key;
    }
  }
}

TEST_F(ContentTest, ACancelledSearchReportsEveryServiceAsCancelled) {
  ASSERT_EQ(std::get<1>(await<bool, ErrorPtr>([&](auto done) { connect->requiresUserConsent(nullptr, done); })),
            nullptr);
  auto ticket = std::make_shared<CancellationTicket>();
  ticket->cancel();
  std::vector<std::int64_t> codes;
  auto [results, error] = await<Connect::SearchResults, ErrorPtr>([&](auto done) {
    connect->searchContent(
        {byId["flix"], byId["cine"]}, "glacier", ticket,
        [&](std::shared_ptr<StreamingService>, Connect::ContentList, ErrorPtr e) { codes.push_back(codeOf(e)); }, done);
  });
  EXPECT_EQ(codes, (std::vector<std::int64_t>{ErrorCodeOperationCanceled, ErrorCodeOperationCanceled}));
  ASSERT_EQ(codeOf(error), ErrorCodeOperationCanceled);
  EXPECT_EQ(*error->userInfoValue<Connect::SearchResults>(ErrorUserInfoPartialResultKey), results);
}

// Known fault: both content bases listed one service under two names, and the listing keeps
// the name of the base that answers last, so a service object a host kept from one listing
// was not found after another one (-20003) whenever the other base had answered last.
TEST_F(ContentTest, AServiceOfOneListingIsFoundAfterTheNextListings) {
  const auto cine = byId["cine"];
  for (int listing = 1; listing <= 6; ++listing) {
    ASSERT_EQ(list(&Connect::fetchServices).second, nullptr);
    std::vector<std::string> perService;
    auto [results, error] = await<Connect::SearchResults, ErrorPtr>([&](auto done) {
      connect->searchContent(
          {cine}, "noir", nullptr,
          [&](std::shared_ptr<StreamingService> s, Connect::ContentList content, ErrorPtr e) {
            perService.push_back(s->name().value_or("-") + ":" + std::to_string(content.size()) +
                                 (e ? ":" + std::to_string(e->code()) : ""));
          },
          done);
    });
    EXPECT_EQ(error, nullptr) << "after listing " << listing;
    EXPECT_EQ(perService, (Names{*cine->name() + ":1"})) << "after listing " << listing;
  }
}

TEST_F(ContentTest, ChildrenAndDetailsAreFoundAgainByTheirPath) {
  auto call = fetchContent({StreamingCategories::yourWatchlist()}, {byId["flix"]});
  const auto& watchlist = call.results[0]->services()[0]->content();
  auto docs = std::find_if(watchlist.begin(), watchlist.end(), [](auto& c) { return c->name() == "Documentaries"; });
  ASSERT_NE(docs, watchlist.end());
  EXPECT_EQ((*docs)->type(), StreamingContentType::Folder);

  for (int round = 0; round < 2; ++round) {
    auto [parent, children, error] = await<std::shared_ptr<StreamingContent>, Connect::ContentList, ErrorPtr>(
        [&](auto done) { connect->fetchContentChildren(*docs, nullptr, done); });
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(parent, *docs);
    ASSERT_EQ(children.size(), 1u) << "round " << round << ": each child once";
    EXPECT_EQ(children[0]->title(), "Deep Sea");
    EXPECT_EQ(children[0]->path(), (Names{"Streamflix", "My list", "Documentaries"}));
  }
  EXPECT_EQ(attribute(spansNamed("fetch_content_children")[0], "service.content.browse_path"),
            "Streamflix | My list | Documentaries");

  auto glacier = std::find_if(watchlist.begin(), watchlist.end(), [](auto& c) { return c->name() == "Glacier"; });
  ASSERT_NE(glacier, watchlist.end());
  auto [item, details, error] =
      await<std::shared_ptr<StreamingContent>, std::shared_ptr<StreamingContentDetails>, ErrorPtr>(
          [&](auto done) { connect->fetchContentDetails(*glacier, nullptr, done); });
  EXPECT_EQ(error, nullptr);
  ASSERT_NE(details, nullptr);
  EXPECT_GT(details->estimatedDuration(), 0);
}

TEST_F(ContentTest, ChildrenAndDetailsOfContentThatCannotBeFound) {
  auto content = [](Names path, std::string name) {
    auto c = std::make_shared<StreamingContent>();
    c->setPath(std::move(path));
    c->setName(std::move(name));
    return c;
  };
  struct Case {
    const char* what;
    std::shared_ptr<StreamingContent> content;
    std::int64_t code;
  };
  const Case cases[] = {
      {"no content", nullptr, 0},
      {"a service that is not listed", content({"Nowhere"}, "x"), ErrorCodeServiceTemporarilyUnavailable},
      {"no path", content({}, "x"), ErrorCodeServiceTemporarilyUnavailable},
      {"a name not in the folder", content({"Streamflix"}, "Missing"), ErrorCodeServiceContentNotFound},
  };
  for (const auto& c : cases) {
    auto [parent, children, error] = await<std::shared_ptr<StreamingContent>, Connect::ContentList, ErrorPtr>(
        [&](auto done) { connect->fetchContentChildren(c.content, nullptr, done); });
    EXPECT_EQ(parent, c.content) << c.what;
    EXPECT_TRUE(children.empty()) << c.what;
    EXPECT_EQ(codeOf(error), c.code) << c.what;
    auto [item, details, detailsError] =
        await<std::shared_ptr<StreamingContent>, std::shared_ptr<StreamingContentDetails>, ErrorPtr>(
            [&](auto done) { connect->fetchContentDetails(c.content, nullptr, done); });
    EXPECT_EQ(details, nullptr) << c.what;
    EXPECT_EQ(codeOf(detailsError), c.code) << c.what;
  }
}

TEST_F(ContentTest, ImagesRunFiveAtOnceBesideTheOtherCalls) {
  ASSERT_NO_FATAL_FAILURE(holdTheQueueWithAConsentRequest());

  std::promise<void> release;
  backend.hold("GET", "/api/v10/content/*/image*", release.get_future().share());
  int done = 0;
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    connect->fetchImage(*byId["flix"]->smallThumbnailUrl(), nullptr,
                        [&](std::optional<Connect::Bytes> data, ErrorPtr error) {
                          EXPECT_EQ(error, nullptr);
                          EXPECT_TRUE(platform::MainQueue::shared().isCurrent());
                          bodies.emplace_back(data ? std::string(data->begin(), data->end()) : "");
                          ++done;
                        });
  }
  ASSERT_TRUE(pumpUntil([&] { return backend.heldRequests() == 5; }));
  pumpPending();
  EXPECT_EQ(backend.heldRequests(), 5) << "the sixth waits for a place";
  release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return done == 6; }));
  EXPECT_EQ(bodies[0], "image:flix:small");
  EXPECT_TRUE(spansNamed("fetch_image").empty());
  for (const auto& line : logger->lines()) EXPECT_EQ(line.find("/image?size"), std::string::npos) << line;
  consentScreens->shown[0].completion(true, true, nullptr);
}

class FunctionRecordingLogDelegate final : public LogDelegate {
 public:
  void log(int, const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Known fault: lines written in the content calls' templates and their lambdas named their
// function with the whole signature, thousands of characters of template arguments.
TEST_F(ContentTest, EveryLineTheHostGetsNamesItsFunctionShortly) {
  auto delegate = std::make_shared<FunctionRecordingLogDelegate>();
  struct Restore {
    std::shared_ptr<detail::CustomLogger> logger;
    ~Restore() {
      platform::log::flush();
      platform::log::removeLogger(logger);
    }
  } restore{customLogger};
  platform::log::addLogger(customLogger);
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  options.setAccessToken(std::string("access-1"));
  options.setLogLevel(LogLevel::Verbose);
  options.setLogDelegate(delegate);
  connect->configure(options);
  ASSERT_EQ(list(&Connect::fetchServices).second, nullptr);

  fetchContent(categories, {byId["flix"], byId["cine"]});
  await<Connect::SearchResults, ErrorPtr>(
      [&](auto done) { connect->searchContent({byId["flix"]}, "Harbour", nullptr, nullptr, done); });
  await<Connect::ServiceList, ErrorPtr>([&](auto done) { connect->fetchLinkedServices(nullptr, done); });
  await<std::optional<Connect::Bytes>, ErrorPtr>(
      [&](auto done) { connect->fetchImage(*byId["flix"]->smallThumbnailUrl(), nullptr, done); });

  const auto lines = delegate->lines();
  ASSERT_GT(lines.size(), 20u);
  auto isName = [](const std::string& function) {
    if (function.starts_with("operator")) return function.size() <= 16;
    if (function.empty() || function.size() > 64) return false;
    for (std::size_t i = 0; i < function.size(); ++i) {
      const char c = function[i];
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c == '~' && i == 0))) return false;
    }
    return true;
  };
  for (const auto& line : lines) {
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_TRUE(isName(line.substr(0, colon))) << line.substr(0, 300);
  }
  // The closing of the content and search calls, a template and a lambda in it.
  for (const char* closing : {"fanOutClose: Fetch content complete", "fanOutClose: Search content complete",
                              "configureOperation: Configuring", "fetchImageOperation: Fetch image"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), closing), lines.end()) << closing;
  }
}

// Configures the key, the user's tokens and, when given, a proxy on 127.0.0.1.
void configureWithProxy(Connect& connect, const backend::ConnectProxy* proxy) {
  ConnectOptions options;
  options.setKey(std::string("app-key"));
  options.setAccessToken(std::string("access-1"));
  if (proxy) options.setExtra({{"ProxyHost", "127.0.0.1"}, {"ProxyPort", proxy->port()}});
  connect.configure(options);
}

// Known fault: an image fetch made right after configure() could run before the
// configuration applied, and went out without the configured proxy.
TEST_F(ContentTest, AnImageFetchRightAfterConfigureGoesOutWithIt) {
  const std::string image = *byId["flix"]->smallThumbnailUrl();
  std::vector<std::unique_ptr<backend::ConnectProxy>> proxies;
  auto configureAndFetch = [&](bool proxied) {
    if (proxied) proxies.push_back(std::make_unique<backend::ConnectProxy>());
    configureWithProxy(*connect, proxied ? proxies.back().get() : nullptr);
    auto body = std::make_shared<std::optional<std::string>>();
    connect->fetchImage(image, nullptr, [body](std::optional<Connect::Bytes> data, ErrorPtr error) {
      EXPECT_EQ(error, nullptr);
      *body = data ? std::string(data->begin(), data->end()) : std::string();
    });
    return body;
  };
  auto expectThroughTheLastProxy = [&](const std::optional<std::string>& body, bool proxied) {
    EXPECT_EQ(body, "image:flix:small");
    std::size_t tunnels = 0;
    for (const auto& proxy : proxies) tunnels += proxy->targets().size();
    EXPECT_EQ(tunnels, proxies.size()) << "one through each proxy, none without";
    if (proxied) {
      EXPECT_EQ(proxies.back()->targets().size(), 1u);
    }
  };

  // Also when the fetch has its turn on the main queue before the configure() body has: the
  // default queue starts the configure() only once the fetch's body has been posted.
  {
    // Lets the default queue go on once the last holder lets go, also when the test fails.
    struct Start {
      std::promise<void> go;
      ~Start() { go.set_value(); }
    };
    auto started = std::make_shared<Start>();
    pumpPending();
    detail::Operation::defaultDispatchQueue()->post([wait = started->go.get_future().share()] { wait.wait(); });
    auto body = configureAndFetch(true);
    auto& main = platform::MainQueue::shared();
    auto due = [&] { return main.nextDueTime() && *main.nextDueTime() <= main.clock()->now(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!due() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(due()) << "the fetch's body is posted";
    main.post([started]() mutable { started.reset(); });
    started.reset();
    ASSERT_TRUE(pumpUntil([&] { return body->has_value(); }));
    expectThroughTheLastProxy(*body, true);
  }

  // Right after configure(), again and again; a proxy of its own for each configuration, so
  // that no connection of an earlier one is used again; and without a proxy after one
  // without.
  for (int round = 0; round < 12; ++round) {
    const bool proxied = round % 3 != 2;
    auto body = configureAndFetch(proxied);
    ASSERT_TRUE(pumpUntil([&] { return body->has_value(); })) << round;
    SCOPED_TRACE(round);
    expectThroughTheLastProxy(*body, proxied);
  }
}

// Known fault: image fetches made after a configure() that waited behind another call
// waited with it, as long as the user took on a screen; a cancelled one was answered only
// then, and the waiting ones kept their places among the five that run at once.
TEST_F(ContentTest, AnImageFetchBehindACallThatWaitsGoesAtOnceWithTheConfigurationInForce) {
  const std::string image = *byId["flix"]->smallThumbnailUrl();
  struct Case {
    const char* what;
    // Makes the next configure() wait: for the user, or for its own body's request.
    std::function<void()> hold;
    // Whether the configure() has got as far as it can while held.
    std::function<bool()> held;
    std::function<void()> release;
  };
  std::promise<void> sent;
  const Case cases[] = {
      {"behind a consent screen that waits for the user",
       [this] { ASSERT_NO_FATAL_FAILURE(holdTheQueueWithAConsentRequest()); }, [] { return true; },
       [this] { consentScreens->shown[0].completion(true, true, nullptr); }},
      {"a configure() that first sends the user's unsent link change",
       [this, &sent] {
         backend.hold("PATCH", "/v1/services/linked*", sent.get_future().share());
         auto info = userStore.getChannelLoginInfo("flix");
         if (!info) {
           info = std::make_shared<detail::ChannelLoginInfo>();
           info->ID = std::string("flix");
         }
         info->Username = std::string("anna.new@example.test");
         ASSERT_TRUE(userStore.setChannelLoginInfo("flix", "flix", true, info, true));
       },
       [this] { return backend.heldRequests() == 1; }, [&sent] { sent.set_value(); }},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(c.hold()) << c.what;
    backend::ConnectProxy proxy;
    configureWithProxy(*connect, &proxy);

    // Seven fetches, more than run at once; the first is cancelled at once. The last ones
    // are made once the configure() has got as far as it can.
    struct Answer {
      std::optional<std::string> body;
      std::int64_t code = 0;
      bool proxySet = false;
    };
    std::vector<std::optional<Answer>> answers(7);
    auto ticket = std::make_shared<CancellationTicket>();
    auto fetch = [&](std::size_t i) {
      connect->fetchImage(
          image, i == 0 ? ticket : nullptr, [this, &answers, i](std::optional<Connect::Bytes> data, ErrorPtr error) {
            answers[i] =
                Answer{data ? std::optional<std::string>(std::string(data->begin(), data->end())) : std::nullopt,
                       error ? error->code() : 0, settings.proxyHost().has_value()};
          });
    };
    for (std::size_t i = 0; i < 4; ++i) fetch(i);
    ticket->cancel();
    ASSERT_TRUE(pumpUntil(c.held)) << c.what;
    for (std::size_t i = 4; i < answers.size(); ++i) fetch(i);
    ASSERT_TRUE(pumpUntil([&] {
      return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
    })) << c.what;
    EXPECT_EQ(answers[0]->code, ErrorCodeOperationCanceled) << c.what;
    EXPECT_FALSE(answers[0]->body) << c.what;
    for (std::size_t i = 1; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i]->code, 0) << c.what << " " << i;
      EXPECT_EQ(answers[i]->body, "image:flix:small") << c.what << " " << i;
    }
    for (const auto& answer : answers) EXPECT_FALSE(answer->proxySet) << c.what << ": before configure() applied";
    EXPECT_TRUE(proxy.targets().empty()) << c.what << ": with the configuration in force";

    // Once the call ahead is done, the configure() applies, and the fetches go through its
    // proxy.
    c.release();
    awaitQueuedCalls();
    std::optional<std::string> after;
    connect->fetchImage(image, nullptr, [&after](std::optional<Connect::Bytes> data, ErrorPtr) {
      after = data ? std::string(data->begin(), data->end()) : std::string();
    });
    ASSERT_TRUE(pumpUntil([&] { return after.has_value(); })) << c.what;
    EXPECT_EQ(*after, "image:flix:small") << c.what;
    EXPECT_EQ(proxy.targets().size(), 1u) << c.what;
    configureWithProxy(*connect, nullptr);
    awaitQueuedCalls();
  }
  EXPECT_EQ(backend.requests("PATCH", "/v1/services/linked*").size(), 1u) << "the change was sent";
}

// Known fault: a configure() and then an image fetch made in a call's completion handler:
// that call counted as ahead of the configure() although it ends when its handler returns,
// so the fetch went at once, nearly always before the configure() applied, without its proxy.
// Made in a handler that does not end the call ahead (an image fetch's, or one that a nested
// main loop runs), in a handler that waits for it in a nested main loop, or with another call
// queued before the configure(), the fetch still goes at once with the configuration in force.
TEST_F(ContentTest, AnImageFetchAfterConfigureInACompletionHandlerWaitsForItAsOnAnIdleQueue) {
  const std::string image = *byId["flix"]->smallThumbnailUrl();
  struct Answer {
    std::optional<std::string> body;
    std::int64_t code = 0;
    bool proxySet = false;  // the configure() had applied when the fetch answered
  };
  std::unique_ptr<backend::ConnectProxy> proxy;
  std::optional<Answer> answer;
  // What the host does in its handler: configure() with the proxy, then fetch an image.
  auto configure = [&] { configureWithProxy(*connect, proxy.get()); };
  auto fetch = [&] {
    connect->fetchImage(image, nullptr, [&](std::optional<Connect::Bytes> data, ErrorPtr error) {
      answer = Answer{data ? std::optional<std::string>(std::string(data->begin(), data->end())) : std::nullopt,
                      error ? error->code() : 0, settings.proxyHost().has_value()};
    });
  };
  auto configureAndFetch = [&] {
    configure();
    fetch();
  };
  // A handler that waits in a nested main loop for the fetch's answer, as a host may.
  int nestedLoops = 0;
  int nestedLoopsAnswered = 0;
  auto waitInANestedLoop = [&] {
    ++nestedLoops;
    nestedLoopsAnswered += pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(10));
  };
  struct Case {
    const char* what;
    // Makes the calls whose handler runs configureAndFetch.
    std::function<void()> start;
    bool throughTheProxy;
    bool screen;  // a consent screen waits for the user in the end
    int rounds;
  };
  const Case cases[] = {
      {"in the handler of the last call",
       [&] { connect->fetchCategories(nullptr, [&](auto&&...) { configureAndFetch(); }); }, true, false, 5},
      {"in the handler of the last call, with a call queued between the configure() and the fetch",
       [&] {
         connect->fetchCategories(nullptr, [&](auto&&...) {
           configure();
           connect->fetchContentChildren(nullptr, nullptr, nullptr);  // answers without a request
           fetch();
         });
       },
       true, false, 5},
      {"in the handler of a call with a consent screen queued behind it",
       [&] {
         makeAConsentPending();
         connect->fetchCategories(nullptr, [&](auto&&...) { configureAndFetch(); });
         connect->requestUserConsent(nullptr, nullptr);
       },
       false, true, 1},
      {"in the handler of an image fetch while a consent screen holds the queue",
       [&] {
         ASSERT_NO_FATAL_FAILURE(holdTheQueueWithAConsentRequest());
         connect->fetchImage(image, nullptr, [&](auto&&...) { configureAndFetch(); });
       },
       false, true, 1},
      {"in an image fetch's handler that a nested main loop runs inside another call's handler",
       [&] {
         connect->fetchCategories(nullptr, [&](auto&&...) {
           connect->fetchImage(image, nullptr, [&](auto&&...) { configureAndFetch(); });
           waitInANestedLoop();
         });
       },
       false, false, 1},
      {"in the handler of the last call, which then waits for the fetch in a nested main loop",
       [&] {
         connect->fetchCategories(nullptr, [&](auto&&...) {
           configureAndFetch();
           waitInANestedLoop();
         });
       },
       false, false, 1},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      // A proxy of its own each time, so that no connection of an earlier one is used again.
      proxy = std::make_unique<backend::ConnectProxy>();
      answer.reset();
      consentScreens->shown.clear();
      ASSERT_NO_FATAL_FAILURE(c.start());
      ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
      EXPECT_EQ(answer->code, 0);
      EXPECT_EQ(answer->body, "image:flix:small");
      EXPECT_EQ(answer->proxySet, c.throughTheProxy);
      EXPECT_EQ(proxy->targets().size(), c.throughTheProxy ? 1u : 0u);

      // The fetch was answered while the screen waits for the user. Once the user is done,
      // the configure() applies and a fetch goes through its proxy.
      if (c.screen) {
        ASSERT_TRUE(pumpUntil([&] { return !consentScreens->shown.empty(); }));
        EXPECT_TRUE(proxy->targets().empty());
        consentScreens->shown.back().completion(true, true, nullptr);
      }
      awaitQueuedCalls();
      if (!c.throughTheProxy) {
        std::optional<std::string> after;
        connect->fetchImage(image, nullptr, [&after](std::optional<Connect::Bytes> data, ErrorPtr) {
          after = data ? std::string(data->begin(), data->end()) : std::string();
        });
        ASSERT_TRUE(pumpUntil([&] { return after.has_value(); }));
        EXPECT_EQ(*after, "image:flix:small");
        EXPECT_EQ(proxy->targets().size(), 1u);
      }
      configureWithProxy(*connect, nullptr);
      awaitQueuedCalls();
    }
  }
  EXPECT_EQ(nestedLoops, 2);
  EXPECT_EQ(nestedLoopsAnswered, nestedLoops) << "a fetch waited for the handler that ran a nested loop";
}

TEST_F(ContentTest, AnExpiredSessionOfAnImageIsAnUnknownError) {
  backend.inject({"GET", "", "/api/v10/content/*/image*", {205, {}, "", "text/plain"}, 1});
  auto [data, error] = await<std::optional<Connect::Bytes>, ErrorPtr>(
      [&](auto done) { connect->fetchImage(*byId["flix"]->largeThumbnailUrl(), nullptr, done); });
  EXPECT_EQ(codeOf(error), ErrorCodeUnknown);
  EXPECT_TRUE(Errors::isError(error));

  auto ticket = std::make_shared<CancellationTicket>();
  ticket->cancel();
  auto [none, cancelled] = await<std::optional<Connect::Bytes>, ErrorPtr>(
      [&](auto done) { connect->fetchImage(*byId["flix"]->largeThumbnailUrl(), ticket, done); });
  EXPECT_EQ(codeOf(cancelled), ErrorCodeOperationCanceled);
}

}  // namespace
}  // namespace ztk::test
