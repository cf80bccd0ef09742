// The sample host application: a short walk through what the SDK does, against the local
// back-end on 127.0.0.1. Each step prints what happened; the program exits with 0 when every
// step succeeded and with 1 as soon as one fails. Tokens and keys are never printed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/CustomLogger.h"
#include "Common/Operation.h"
#include "Common/SharedSettings.h"
#include "Connect/ConnectAccess.h"
#include "Connect/Facade.h"
#include "Connect/WindowConsentScreens.h"
#include "Done/CookieCollectionObject.h"
#include "Done/DoneEvaluator.h"
#include "Done/GenericCookie.h"
#include "Done/GenericUri.h"
#include "Done/StringStringDictionaryObject.h"
#include "Done/UriObject.h"
#include "LocalBackend/LocalBackend.h"
#include "LocalBackend/LocalServer.h"
#include "LocalBackend/TestCertificates.h"
#include "Model/ContentItem.h"
#include "Model/GlobalConfig.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/UserDefaults.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/ImageID.h"
#include "Services/Rest/RestBuildSettings.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Settings/UserStorePlatformService.h"
#include "Services/Settings/UserStoreService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Connect.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/HostInfo.h"
#include "ZandrelTetherKit/MainQueue.h"
#include "ZandrelTetherKit/OperationCanceledException.h"

namespace {

using namespace std::chrono_literals;
using ztk::MainQueue;

// A step that cannot go on throws this; main prints it and exits with 1.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check(bool condition, const std::string& what) {
  if (!condition) throw StepFailed(what);
}

void heading(const char* title) { std::printf("\n== %s\n", title); }

// Stands in for a network task that a call registers with its ticket. Like a cancelled
// network task, it completes on the main queue when cancelled.
class SampleTask : public ztk::CancellableTask {
 public:
  explicit SampleTask(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
  void cancel() override { MainQueue::post(onCancel_); }

 private:
  std::function<void()> onCancel_;
};

// Step 1: operations on the default operation queue, one finishing later on the main queue,
// one whose ticket the host cancels.
void queuedOperations() {
  heading("1. main queue and queued operations with cancellation tickets");
  using ztk::detail::Operation;
  auto first = std::make_shared<ztk::CancellationTicket>();
  auto second = std::make_shared<ztk::CancellationTicket>();
  bool secondCancelled = false;
  bool allDone = false;

  Operation::startAsyncOperationWithBlock([first](Operation::FinishCallback finish) {
    MainQueue::post([first, finish] {
      std::printf("operation 1 completes (cancelled: %s)\n", first->isCancellationRequested() ? "yes" : "no");
      finish();
    });
  });
  Operation::startAsyncOperationWithBlock([second, &secondCancelled](Operation::FinishCallback finish) {
    second->addTask(std::make_shared<SampleTask>([second, finish, &secondCancelled] {
      try {
        second->throwIfCancellationRequested();
      } catch (const ztk::OperationCanceledException& e) {
        secondCancelled = true;
        std::printf("operation 2 was cancelled by the host: %s: %s\n", e.name().c_str(), e.reason().c_str());
      }
      finish();
    }));
    second->cancel();
  });
  // The queue runs units in call order, so this one comes last.
  Operation::startOperationWithBlock([&allDone] {
    std::printf("all operations are done\n");
    allDone = true;
  });

  check(MainQueue::runUntil([&] { return allDone; }, 5000ms), "the operations did not finish");
  check(secondCancelled, "operation 2 saw no cancellation");
}

// Step 2: a JSON GET through the SDK's transport to the local HTTPS back-end, which answers
// on the build's content host name; the answers are read into model records.
void restRequests() {
  heading("2. REST GET requests to the local HTTPS back-end");
  namespace settings = ztk::detail::settings;
  using ztk::backend::RecordedRequest;
  using ztk::backend::ScriptedAnswer;

  // The certificate must name the content host before the server takes it.
  ztk::backend::TestCertificates::shared({settings::contentHost});
  ztk::backend::LocalServer server;
  server.route("/api/v10/GlobalConfig", [](const RecordedRequest&) {
    return ScriptedAnswer{
        200, {}, R"({"CDSUrls":["https://cds-1.ztk.test","https://cds-2.ztk.test"]})", "application/json"};
  });
  server.route("/api/v10/Content", [](const RecordedRequest&) {
    return ScriptedAnswer{200,
                          {},
                          R"([{"Type":1,"MediaType":0,"ID":"f-1","Name":"Series"},)"
                          R"({"Type":2,"MediaType":1,"ID":"v-7","Title":"Pilot","Duration":1800}])",
                          "application/json"};
  });
  server.start();
  std::printf("local back-end listens on 127.0.0.1:%u and answers for %s\n", server.port(), settings::contentHost);

  ztk::platform::UrlSessionTestHooks hooks;
  hooks.extraTrustedCaPem = server.caCertificatePem();
  hooks.resolverOverrides.push_back({settings::contentHost, 443, server.port()});
  ztk::detail::RestSettingsService restSettings;
  ztk::detail::RestService service(
      restSettings,
      {"ZtkSample/1.0", "linux", "desktop", "sample-device", "sample.host.app", "1", "en_US", "ztk-sample", "1.0.0"},
      hooks);

  auto getJson = [&](const std::string& path) {
    const std::string url = std::string("https://") + settings::contentHost + path;
    bool answered = false;
    std::optional<ztk::Json> json;
    ztk::ErrorPtr error;
    service.getRecvJson(url, nullptr, [&](std::optional<ztk::Json> j, ztk::ErrorPtr e) {
      answered = true;
      json = std::move(j);
      error = std::move(e);
    });
    check(MainQueue::runUntil([&] { return answered; }, 10000ms), "no answer from " + url);
    if (error) throw StepFailed("GET " + url + " failed: " + error->localizedDescription());
    check(json.has_value(), "GET " + url + " gave no JSON");
    std::printf("GET %s -> JSON\n", url.c_str());
    return *json;
  };

  const auto config = ztk::detail::GlobalConfig::loadFromDictionary(getJson("/api/v10/GlobalConfig"));
  check(config && config->CDSUrls && config->CDSUrls->size() == 2, "the global config was not read");
  for (const auto& base : *config->CDSUrls) std::printf("  content base: %s\n", base.c_str());

  const auto items = getJson("/api/v10/Content");
  check(items.is_array() && items.size() == 2, "the content answer is not a list of two items");
  for (const auto& entry : items) {
    const auto item = ztk::detail::ContentItem::loadFromDictionary(entry);
    check(item && item->ID, "a content item was not read");
    std::printf("  item %s: type %lld, %s\n", item->ID->c_str(), static_cast<long long>(item->Type),
                item->Title ? item->Title->c_str() : item->Name.value_or("(no name)").c_str());
  }

  // Header names only: some values are keys.
  std::set<std::string> names;
  for (const auto& request : server.requests()) {
    for (const auto& [name, value] : request.headers) {
      // The server adds its connection's addresses as pseudo headers; they were not sent.
      if (name.rfind("local_", 0) == 0 || name.rfind("remote_", 0) == 0) continue;
      names.insert(name);
    }
  }
  std::printf("headers the back-end saw (names only):");
  for (const auto& name : names) std::printf(" %s", name.c_str());
  std::printf("\n");
  check(names.count("x-kvr-sdk-key") == 1 && names.count("x-kvr-sdk-version") == 1,
        "the SDK headers did not reach the back-end");
  check(names.count("authorization") == 0, "a bearer token was sent without a signed-in user");
}

// Step 3: a Done expression over the sign-in page's address, cookies and form fields.
void doneExpression() {
  heading("3. Done expression over a sign-in page");
  using namespace ztk::done;
  const std::string address = "https://login.ztk.test/callback?code=abc#done";
  auto cookies = std::make_shared<CookieCollectionObject::Cookies>();
  cookies->push_back(std::make_shared<GenericCookie>("session", "1", "login.ztk.test", "/", "", "Lax", true, true,
                                                     false, ICookie::kMaxAgeNotSet));
  auto fields = std::make_shared<StringStringDictionaryObject::Entries>(
      StringStringDictionaryObject::Entries{{"email", "user@ztk.test"}});

  const Variables variables = {
      {"Url", std::make_shared<UriObject>(std::make_shared<GenericUri>(address))},
      {"Cookies", std::make_shared<CookieCollectionObject>(cookies)},
      {"Fields", std::make_shared<StringStringDictionaryObject>(fields)},
  };
  struct Case {
    std::string expression;
    bool expected;
  };
  const std::vector<Case> cases = {
      {R"(Url.Host.EndsWith(".ztk.test") && Url.Query.Contains("code=") && Cookies["session"].Value == "1")", true},
      {R"(Fields.ContainsKey("email") && Cookies.Count == 1)", true},
      {R"(Cookies["sid"]?.Value == "1")", false},
  };
  std::printf("page: %s, %zu cookie(s), %zu form field(s)\n", address.c_str(), cookies->size(), fields->size());
  for (const auto& c : cases) {
    const bool done = DoneEvaluator::EvalBool(c.expression, variables);
    std::printf("  %s -> %s\n", c.expression.c_str(), done ? "true" : "false");
    check(done == c.expected, "unexpected result for " + c.expression);
  }
}

// Step 4: a cached state encrypted and read back, and a picture address signed.
void cryptography() {
  heading("4. cached-state encryption and image identifiers");
  using ztk::detail::CachedStateCryptor;
  const ztk::Json state = {{"Cookies", ztk::Json::array()}, {"Step", "profiles"}};
  const auto encrypted = CachedStateCryptor::encryptDictionary(1, state);
  check(encrypted.has_value(), "the cached state was not encrypted");
  std::printf("encrypted %zu bytes of JSON into %zu Base64 characters (starts %.6s...)\n", state.dump().size(),
              encrypted->size(), encrypted->c_str());
  const auto decrypted = CachedStateCryptor::decryptDictionary(1, encrypted);
  check(decrypted && *decrypted == state, "the cached state did not read back");
  std::printf("decrypted it back to the same JSON\n");
  auto tampered = *encrypted;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  check(!CachedStateCryptor::decryptDictionary(1, tampered), "a changed text was accepted");
  std::printf("a changed text is refused\n");

  const auto imageId = ztk::detail::ImageID::fromUrl(std::string("https://images.ztk.test/profile/7.png"));
  check(imageId && imageId->rfind("AAAAAQ.", 0) == 0, "the image identifier was not made");
  std::printf("image identifier: %zu characters, prefix %.7s\n", imageId->size(), imageId->c_str());
}

// Step 5: a span and a log message through the telemetry pipelines to a local OTLP receiver.
void telemetry() {
  heading("5. telemetry to a local OTLP receiver");
  using ztk::backend::RecordedRequest;
  using ztk::backend::ScriptedAnswer;
  ztk::backend::LocalServer receiver(ztk::backend::LocalServer::Options{.tls = false});
  for (const char* path : {"/v1/traces", "/v1/logs"}) {
    receiver.route(path, [](const RecordedRequest&) { return ScriptedAnswer{200, {}, "", "application/x-protobuf"}; });
  }
  receiver.start();

  char pattern[] = "/tmp/ztk_sample_XXXXXX";
  check(::mkdtemp(pattern) != nullptr, "no temporary folder");
  const std::filesystem::path folder = pattern;
  struct RemoveFolder {
    std::filesystem::path path;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeFolder{folder};

  ztk::platform::HostBundle::shared().setInfoDictionary({{"CFBundleName", "SampleHost"},
                                                         {"CFBundleShortVersionString", "1.0"},
                                                         {"CFBundleIdentifier", "sample.host.app"}});
  auto settings = ztk::detail::TelemetryService::Settings::defaults();
  settings.baseUrl = receiver.baseUrl();
  settings.cachesDirectory = folder / "caches";
  ztk::detail::TelemetryService service(std::move(settings));
  std::printf("receiver at %s, caches in %s\n", receiver.baseUrl().c_str(), folder.c_str());

  auto span = service.createSpan("sample.walkthrough", {{"step", 5}});
  service.logMessage(ztk::detail::TelemetryMessage(3, std::string("hello from the sample"), std::nullopt), span);
  span->end(1);
  service.logMessage(ztk::detail::TelemetryMessage(4, std::string("after the span"), std::nullopt));
  service.flush();

  std::map<std::string, int> byPath;
  for (const auto& request : receiver.requests()) ++byPath[request.path];
  std::printf("export requests received: %zu\n", receiver.requests().size());
  for (const auto& [path, count] : byPath) std::printf("  %s: %d\n", path.c_str(), count);
  check(byPath["/v1/traces"] >= 1 && byPath["/v1/logs"] >= 1, "the receiver did not get both signals");
}

// A temporary folder, removed with everything in it at the end of the step.
struct TemporaryFolder {
  std::filesystem::path path;
  TemporaryFolder() {
    char pattern[] = "/tmp/ztk_sample_XXXXXX";
    check(::mkdtemp(pattern) != nullptr, "no temporary folder");
    path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string describe(const ztk::ErrorPtr& error) {
  return error ? "error " + std::to_string(error->code()) + " (" + error->localizedDescription() + ")" : "no error";
}

// Step 6: the SDK as a host uses it. The host's info dictionary names the API key, the host
// configures its user's tokens, and the public calls list the services and ask about legal
// consents, against both back-ends of the local back-end.
void connectToServices() {
  heading("6. the SDK's public face against the local back-end");
  ztk::backend::LocalBackend backend;
  TemporaryFolder folder;
  ztk::backend::LocalServer receiver(ztk::backend::LocalServer::Options{.tls = false});
  for (const char* path : {"/v1/traces", "/v1/logs"}) {
    receiver.route(path, [](const ztk::backend::RecordedRequest&) {
      return ztk::backend::ScriptedAnswer{200, {}, "", "application/x-protobuf"};
    });
  }
  receiver.start();

  // What a host puts into its info dictionary file. The SDK's shared instance talks to the
  // build's back-end hosts; here the same services are built over the local back-end, which
  // answers for those hosts through a resolver override and its own test CA.
  ztk::HostInfo::setInfoDictionary({{"CFBundleName", "SampleHost"},
                                    {"CFBundleShortVersionString", "1.0"},
                                    {"CFBundleIdentifier", "sample.host.app"},
                                    {"ZandrelTetherKit", {{"Key", "sample-api-key"}, {"Reset", false}}}});
  using namespace ztk::detail;
  RestSettingsService settings;
  RestService rest(
      settings,
      {"ZtkSample/1.0", "linux", "desktop", "sample-device", "sample.host.app", "1", "en_US", "ztk-sample", "1.0.0"},
      backend.sessionHooks());
  auto telemetrySettings = TelemetryService::Settings::defaults();
  telemetrySettings.baseUrl = receiver.baseUrl();
  telemetrySettings.cachesDirectory = folder.path / "caches";
  TelemetryService telemetry(std::move(telemetrySettings));
  RestClient client(settings, rest, telemetry);
  SharedSettings sharedSettings(std::make_shared<ztk::platform::UserDefaults>(folder.path / "config"));
  UserStorePlatformService keychain(std::make_shared<ztk::platform::FileKeychain>(folder.path / "keychain"),
                                    sharedSettings);
  UserStoreService userStore(keychain);
  ContentConfigService contentConfig(client, settings);
  ChannelManagerService catalogue(client, contentConfig, userStore);
  ConsentsService consents(client, telemetry);
  auto connect = ConnectAccess::make(std::make_unique<Facade>(
      FacadeServices{settings, rest, client, userStore, contentConfig, catalogue, consents, telemetry,
                     std::make_shared<CustomLogger>(nullptr), [] { return ztk::HostInfo::infoDictionary(); },
                     WindowConsentScreens::withConsentContainer(consents, telemetry), nullptr}));

  // Waits for one handler and hands back what it received.
  auto listServices = [&](const char* what, auto call) {
    bool done = false;
    ztk::Connect::ServiceList services;
    ztk::ErrorPtr error;
    call(nullptr, [&](ztk::Connect::ServiceList s, ztk::ErrorPtr e) {
      services = std::move(s);
      error = std::move(e);
      done = true;
    });
    check(MainQueue::runUntil([&] { return done; }, 15000ms), std::string("no answer to ") + what);
    std::printf("%s: %zu, %s\n", what, services.size(), describe(error).c_str());
    for (const auto& service : services) {
      const auto& link = service->link();
      std::printf("  %s (%s)%s%s\n", service->name().value_or("?").c_str(), service->id().value_or("?").c_str(),
                  link ? (" linked as " + link->username().value_or("?")).c_str() : "",
                  link && link->isBroken() ? ", sign-in needed again" : "");
    }
    check(!error, std::string(what) + " failed");
    return services;
  };

  ztk::ConnectOptions options;
  connect->configure(options);
  const auto all = listServices("services before sign-in", [&](auto t, auto h) { connect->fetchServices(t, h); });
  check(all.size() == 3, "three services can be linked");
  check(backend.requests("GET", "/v1/services/linked*").empty(), "linked services were asked for without a user");

  options.setAccessToken(std::string("sample-access-token"));
  options.setRefreshToken(std::string("sample-refresh-token"));
  connect->configure(options);
  const auto linked = listServices("linked services", [&](auto t, auto h) { connect->fetchLinkedServices(t, h); });
  const auto broken = listServices("broken services", [&](auto t, auto h) { connect->fetchBrokenServices(t, h); });
  check(linked.size() == 1 && broken.size() == 1, "one linked and one broken service");
  const auto pulls = backend.requests("GET", "/v1/services/linked*");
  check(!pulls.empty() && pulls[0].header("x-kvr-api-key") == "sample-api-key",
        "the API key from the info dictionary did not reach the account back-end");

  bool answered = false;
  bool required = false;
  ztk::ErrorPtr error;
  connect->requiresUserConsent(nullptr, [&](bool r, ztk::ErrorPtr e) {
    required = r;
    error = std::move(e);
    answered = true;
  });
  check(MainQueue::runUntil([&] { return answered; }, 15000ms), "no answer about legal consents");
  std::printf("legal consents: %zu pending, a required one among them: %s, %s\n", backend.legalConsents().size(),
              required ? "yes" : "no", describe(error).c_str());
  check(!error && required, "the required consent was not found");

  // Without a window, the consent pages cannot be shown: the request says so.
  answered = false;
  connect->requestUserConsent(nullptr, [&](bool, ztk::ErrorPtr e) {
    error = std::move(e);
    answered = true;
  });
  check(MainQueue::runUntil([&] { return answered; }, 15000ms), "no answer to the consent request");
  std::printf("consent request without a window: %s\n", describe(error).c_str());
  check(ztk::Errors::isError(error, ztk::ErrorCodeInvalidViewContext), "the request did not report the missing window");

  // Categories need no consent; content does, and a required one is still pending.
  answered = false;
  ztk::Connect::CategoryList categories;
  connect->fetchCategories(nullptr, [&](ztk::Connect::CategoryList c, ztk::ErrorPtr e) {
    categories = std::move(c);
    error = std::move(e);
    answered = true;
  });
  check(MainQueue::runUntil([&] { return answered; }, 15000ms), "no answer with the categories");
  std::printf("categories: %zu, %s\n", categories.size(), describe(error).c_str());
  for (const auto& category : categories) std::printf("  %s\n", category->name().value_or("?").c_str());
  check(!error && !categories.empty(), "no categories");
  answered = false;
  connect->fetchContent(categories, linked, nullptr, nullptr, nullptr,
                        [&](ztk::Connect::CategoryResults, ztk::ErrorPtr e) {
                          error = std::move(e);
                          answered = true;
                        });
  check(MainQueue::runUntil([&] { return answered; }, 15000ms), "no answer with the content");
  std::printf("content while the consent is pending: %s\n", describe(error).c_str());
  check(ztk::Errors::isError(error, ztk::ErrorCodeUserConsentRequired), "content came without the consent");

  // Images run beside the other calls.
  answered = false;
  std::optional<ztk::Connect::Bytes> image;
  connect->fetchImage(all.front()->smallThumbnailUrl().value_or(""), nullptr,
                      [&](std::optional<ztk::Connect::Bytes> data, ztk::ErrorPtr e) {
                        image = std::move(data);
                        error = std::move(e);
                        answered = true;
                      });
  check(MainQueue::runUntil([&] { return answered; }, 15000ms), "no answer with the image");
  std::printf("thumbnail of %s: %zu bytes, %s\n", all.front()->name().value_or("?").c_str(), image ? image->size() : 0,
              describe(error).c_str());
  check(!error && image && !image->empty(), "the thumbnail did not arrive");
  telemetry.flush();
}

}  // namespace

int main() {
  MainQueue::bindToCurrentThread();
  const std::vector<std::function<void()>> steps = {queuedOperations, restRequests, doneExpression,
                                                    cryptography,     telemetry,    connectToServices};
  try {
    for (const auto& step : steps) step();
  } catch (const std::exception& e) {
    std::printf("\nFAILED: %s\n", e.what());
    return 1;
  }
  std::printf("\nall steps succeeded\n");
  return 0;
}
