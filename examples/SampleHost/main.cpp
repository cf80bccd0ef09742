// The sample host application: the whole walk through the SDK as a host uses it, against the
// local back-end on 127.0.0.1, in a real GTK window. It configures the SDK, lists the
// services, links one (the pending legal consents, the service's own sign-in page, a
// profile with a PIN), browses and searches its content with pictures, chooses another
// profile, unlinks the service and lists again. The sample plays the user on the SDK's
// screens. Each step prints what happened and saves a screenshot of every screen; the
// program exits with 0 when every step succeeded and with 1 as soon as one fails. Tokens,
// keys, passwords and PINs are never printed.
//
// Usage: ztk-sample [--screenshots FOLDER] [--log LEVEL]
//   FOLDER: where the screenshots go (default: ./ztk-sample-screenshots)
//   LEVEL: the SDK's log lines from this level up go to the standard error (0 verbose ...
//   4 errors; default: none)
// It needs a display; without one run it under `xvfb-run -a`.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Common/CustomLogger.h"
#include "Common/SharedSettings.h"
#include "Common/WindowHelper.h"
#include "Connect/ConnectAccess.h"
#include "Connect/Facade.h"
#include "Connect/SdkLinkScreens.h"
#include "Connect/WindowConsentScreens.h"
#include "HostWindow.h"
#include "LocalBackend/ConsentPage.h"
#include "LocalBackend/LocalBackend.h"
#include "LocalBackend/LocalServer.h"
#include "LocalBackend/SignInPage.h"
#include "Platform/Device/Device.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/UserDefaults.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/CDS/ChannelService.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Settings/UserStorePlatformService.h"
#include "Services/Settings/UserStoreService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/ChannelProfilesLoading.h"
#include "View/LocalSettingsControl.h"
#include "View/ProfilesViewController.h"
#include "View/UserConsentViewController.h"
#include "View/WebViewController.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Connect.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/FetchContentCategoryResult.h"
#include "ZandrelTetherKit/FetchContentCategoryServiceResult.h"
#include "ZandrelTetherKit/HostInfo.h"
#include "ZandrelTetherKit/LogDelegate.h"
#include "ZandrelTetherKit/MainQueue.h"
#include "ZandrelTetherKit/SearchContentServiceResult.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContentDetails.h"

namespace {

using namespace std::chrono_literals;
using ztk::ErrorPtr;
using ztk::MainQueue;
using ServicePtr = std::shared_ptr<ztk::StreamingService>;
using ContentPtr = std::shared_ptr<ztk::StreamingContent>;
using sample::HostWindow;
using Picture = std::optional<ztk::Connect::Bytes>;

// A step that cannot go on throws this; main prints it and exits with 1.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check(bool condition, const std::string& what) {
  if (!condition) throw StepFailed(what);
}

// Turns the main loop until `done` holds; fails the step after `timeout`.
void waitFor(const std::function<bool()>& done, const std::string& what, std::chrono::milliseconds timeout = 30s) {
  check(MainQueue::runUntil(done, timeout), "timed out waiting for " + what);
}

// Lets GTK draw what changed.
void settle(std::chrono::milliseconds time = 400ms) {
  MainQueue::runUntil([] { return false; }, time);
}

std::string describe(const ErrorPtr& error) {
  return error ? "error " + std::to_string(error->code()) + " (" + error->localizedDescription() + ")" : "no error";
}

std::string nameOf(const ServicePtr& service) { return service ? service->name().value_or("?") : "(none)"; }

std::string linkText(const ServicePtr& service) {
  const auto& link = service->link();
  if (!link) return "not linked";
  std::string text = "linked as " + link->username().value_or("?");
  if (link->profileName()) {
    text += ", profile " + *link->profileName() + (link->isProfilePINProtected() ? " (PIN)" : "");
  }
  if (link->isBroken()) text += ", sign-in needed again";
  return text;
}

// What one call handed the host. Every answer the walk-through waits for is kept, so that
// the end can check that each call was answered exactly once.
template <class... Args>
struct Answer {
  int calls = 0;
  std::tuple<Args...> values;
};

class Answers {
 public:
  template <class... Args>
  std::shared_ptr<Answer<Args...>> make() {
    auto answer = std::make_shared<Answer<Args...>>();
    counts_.push_back([answer] { return answer->calls; });
    return answer;
  }
  template <class... Args>
  static std::function<void(Args...)> into(const std::shared_ptr<Answer<Args...>>& answer) {
    return [answer](Args... args) {
      ++answer->calls;
      answer->values = std::make_tuple(std::move(args)...);
    };
  }
  // Every call answered once.
  bool allOnce() const {
    for (const auto& count : counts_) {
      if (count() != 1) return false;
    }
    return true;
  }
  std::size_t size() const { return counts_.size(); }

 private:
  std::vector<std::function<int()>> counts_;
};

// The first widget of `type` inside `widget` (a button also by its label), or null.
GtkWidget* findWidget(GtkWidget* widget, GType type, const char* label = nullptr) {
  if (!widget) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) &&
      (!label || (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0))) {
    return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) {
    found = findWidget(GTK_WIDGET(child->data), type, label);
  }
  g_list_free(children);
  return found;
}

// Runs a script in a page's own world and gives its value.
std::optional<ztk::Json> evaluate(ztk::platform::WebView& view, const std::string& script) {
  bool done = false;
  std::optional<ztk::Json> result;
  view.evaluateJavaScript(script, ztk::platform::ScriptWorld::Page, [&](std::optional<ztk::Json> value, ErrorPtr) {
    result = std::move(value);
    done = true;
  });
  MainQueue::runUntil([&] { return done; }, 10s);
  return result;
}

// The SDK's services over the local back-end, and a Connect over them. The SDK's shared
// instance talks to the build's back-end hosts; here the same services are built with a
// resolver override that sends those hosts to the local back-end, and its test CA.
struct LocalSdk {
  LocalSdk(ztk::backend::LocalBackend& backend, const std::string& telemetryUrl, const std::filesystem::path& folder)
      : rest(settings,
             {"ZtkSample/1.0", "linux", "desktop", "sample-device", "sample.host.app", "1", "en_US", "ztk-sample",
              "1.0.0"},
             backend.sessionHooks()),
        telemetry(telemetrySettings(telemetryUrl, folder)),
        client(settings, rest, telemetry),
        sharedSettings(std::make_shared<ztk::platform::UserDefaults>(folder / "config")),
        keychain(std::make_shared<ztk::platform::FileKeychain>(folder / "keychain"), sharedSettings),
        userStore(keychain),
        contentConfig(client, settings),
        catalogue(client, contentConfig, userStore),
        consents(client, telemetry),
        channelService(client) {
    using namespace ztk::detail;
    auto hooks = backend.sessionHooks();
    auto makeScriptHost = [this, hooks] {
      return std::make_shared<LocalSettingsControl>(
          LocalSettingsControl::Dependencies{&telemetry, &client, &settings, std::nullopt, hooks});
    };
    WebViewController::Services signIn{&telemetry, &client, &userStore, makeScriptHost};
    ProfilesViewController::Services profiles{
        &telemetry, &client, &userStore, &channelService, ztk::platform::Device::current(), makeScriptHost};
    // The SDK's logger, as the shared instance adds it: it hands the log lines to the host.
    auto logger = std::make_shared<CustomLogger>(nullptr);
    ztk::platform::log::addLogger(logger);
    connect = ConnectAccess::make(std::make_unique<Facade>(FacadeServices{
        settings, rest, client, userStore, contentConfig, catalogue, consents, telemetry, logger,
        [] { return ztk::HostInfo::infoDictionary(); }, WindowConsentScreens::withConsentContainer(consents, telemetry),
        std::make_shared<SdkLinkScreens>(signIn, profiles)}));
  }

  static ztk::detail::TelemetryService::Settings telemetrySettings(const std::string& url,
                                                                   const std::filesystem::path& folder) {
    auto s = ztk::detail::TelemetryService::Settings::defaults();
    s.baseUrl = url;
    s.cachesDirectory = folder / "caches";
    return s;
  }

  ztk::detail::RestSettingsService settings;
  ztk::detail::RestService rest;
  ztk::detail::TelemetryService telemetry;
  ztk::detail::RestClient client;
  ztk::detail::SharedSettings sharedSettings;
  ztk::detail::UserStorePlatformService keychain;
  ztk::detail::UserStoreService userStore;
  ztk::detail::ContentConfigService contentConfig;
  ztk::detail::ChannelManagerService catalogue;
  ztk::detail::ConsentsService consents;
  ztk::detail::ChannelService channelService;
  std::unique_ptr<ztk::Connect> connect;
};

// With --log, the SDK's log lines of the chosen level and above go to the standard error.
class PrintingLog final : public ztk::LogDelegate {
 public:
  void log(int level, const std::string& message) override {
    std::fprintf(stderr, "[sdk %d] %s\n", level, message.c_str());
  }
};

// A temporary folder, removed with everything in it at the end.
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

constexpr const char* kUser = "anna@example.test";
constexpr const char* kPassword = "harbour-1";  // the local back-end's fixture account
constexpr const char* kTheoPin = "2468";        // of its PIN-protected profile

class WalkThrough {
 public:
  WalkThrough(std::filesystem::path screenshots, std::optional<ztk::LogLevel> logLevel)
      : screenshots_(std::move(screenshots)), logLevel_(logLevel) {}

  void run() {
    start();
    const auto services = listServices("2. list the services", "Services", &ztk::Connect::fetchServices);
    flix_ = find(services, "Streamflix");
    link();
    browse();
    search();
    manage();
    unlink();
    listServices("8. list the linked services again", "Linked services after unlinking",
                 &ztk::Connect::fetchLinkedServices);
    signInAgain();
    check(answers_.allOnce(), "a call was not answered exactly once");
    std::printf("\nevery one of the %zu calls was answered exactly once\n", answers_.size());
    sdk_->telemetry.flush();
  }

 private:
  static void heading(const std::string& title) { std::printf("\n== %s\n", title.c_str()); }

  void screenshot(const std::string& name, const std::function<bool(const std::string&)>& save) {
    settle();
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++shots_);
    const auto path = (screenshots_ / (number + name + ".png")).string();
    check(save(path), "no screenshot " + path);
    std::printf("  screenshot %s\n", path.c_str());
  }
  void hostScreenshot(const std::string& name) {
    screenshot(name, [&](const std::string& path) { return window_->saveScreenshot(path); });
  }
  void sdkScreenshot(const std::string& name, const std::shared_ptr<ztk::platform::ui::ViewController>& screen) {
    screenshot(name, [&](const std::string& path) {
      return ztk::platform::ui::GtkUIBackend::shared()->saveScreenshot(*screen, path);
    });
  }

  // The local back-end with the sign-in site and the legal documents of real web pages, the
  // host window, and the SDK configured with the API key from the info dictionary and the
  // user's tokens.
  void start() {
    heading("1. configure the SDK");
    std::filesystem::create_directories(screenshots_);
    backend_.paintImages([](const std::string& description) {
      // "image:<id>:<size>..." names what the picture shows.
      std::string label = description.substr(description.find(':') + 1);
      label = label.substr(0, label.find(':'));
      return HostWindow::paintPicture(label, 256, 144);
    });
    backend_.setFixture("legal-consents", consentSite_.withDocumentUrls(backend_.fixture("legal-consents")));
    auto config = backend_.fixture("webview-config");
    config["flix"] = {{"Url", signInSite_.signInUrl()},
                      {"DoneExpression", R"(Url.AbsolutePath == "/done" && Cookies["sid"].Value == "s-1")"},
                      {"UserAgent", "FlixAgent/1.0"}};
    backend_.setFixture("webview-config", config);
    // The account's profiles: the default one, one behind a PIN, and a kids profile.
    auto accounts = backend_.fixture("accounts");
    accounts["flix"]["Profiles"] = ztk::Json::array({
        {{"ID", "p-anna"}, {"Name", "Anna"}, {"ImageID", "img-anna"}, {"IsDefault", true}},
        {{"ID", "p-theo"}, {"Name", "Theo"}, {"ImageID", "img-theo"}, {"IsPinProtected", true}},
        {{"ID", "p-kids"}, {"Name", "Kids"}, {"ImageID", "img-kids"}, {"IsKids", true}},
    });
    accounts["flix"]["Pins"] = {{"p-theo", kTheoPin}};
    backend_.setFixture("accounts", accounts);
    // The user's categories: those the services file their personal folders under.
    auto content = backend_.fixture("content");
    content["categories"] = ztk::Json::array();
    for (const char* category : {"Continue Watching", "Your Watchlist", "Recommended for You"}) {
      content["categories"].push_back({{"Type", 0}, {"ID", category}, {"Name", category}, {"Title", category}});
    }
    // Each adult profile sees the account's personal folders.
    for (const char* profile : {"flix/p-anna", "flix/p-theo"})
      content["personal"][profile] = content["personal"]["flix"];
    backend_.setFixture("content", content);
    for (const char* path : {"/v1/traces", "/v1/logs"}) {
      receiver_.route(path, [](const ztk::backend::RecordedRequest&) {
        return ztk::backend::ScriptedAnswer{200, {}, "", "application/x-protobuf"};
      });
    }
    receiver_.start();

    // What a host puts into its info dictionary file.
    ztk::HostInfo::setInfoDictionary({{"CFBundleName", "SampleHost"},
                                      {"CFBundleDisplayName", "Sample Host"},
                                      {"CFBundleShortVersionString", "1.0"},
                                      {"CFBundleIdentifier", "sample.host.app"},
                                      {"ZandrelTetherKit", {{"Key", "sample-api-key"}}}});
    sdk_ = std::make_unique<LocalSdk>(backend_, receiver_.baseUrl(), folder_.path);
    window_ = std::make_unique<HostWindow>();
    waitFor([&] { return gtk_widget_get_mapped(window_->widget()); }, "the host window");
    ztk::ConnectOptions options;
    if (logLevel_) {
      options.setLogLevel(*logLevel_);
      options.setLogDelegate(std::make_shared<PrintingLog>());
    }
    options.setAccessToken(std::string("sample-access-token"));
    options.setRefreshToken(std::string("sample-refresh-token"));
    connect().configure(options);
    std::printf("local back-end on 127.0.0.1:%u, sign-in site %s, legal documents on port %u\n", backend_.port(),
                signInSite_.signInUrl().c_str(), consentSite_.server().port());
    window_->show("Sample host", "Configured: the API key comes from the info dictionary, the user is signed in.", {});
    hostScreenshot("configured");
  }

  ztk::Connect& connect() { return *sdk_->connect; }

  // The pictures of `urls`, fetched together (image fetches run beside the other calls).
  std::vector<std::vector<std::uint8_t>> pictures(const std::vector<std::optional<std::string>>& urls) {
    std::vector<std::shared_ptr<Answer<Picture, ErrorPtr>>> fetched;
    for (const auto& url : urls) {
      auto answer = answers_.make<Picture, ErrorPtr>();
      connect().fetchImage(url.value_or(""), nullptr, Answers::into(answer));
      fetched.push_back(answer);
    }
    waitFor(
        [&] {
          for (const auto& a : fetched) {
            if (a->calls == 0) return false;
          }
          return true;
        },
        "the pictures");
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t loaded = 0;
    for (const auto& a : fetched) {
      out.push_back(std::get<0>(a->values).value_or(ztk::Connect::Bytes{}));
      if (!std::get<1>(a->values) && !out.back().empty()) ++loaded;
    }
    std::printf("  %zu of %zu pictures fetched\n", loaded, urls.size());
    return out;
  }

  using Listing = void (ztk::Connect::*)(ztk::Connect::TicketPtr, ztk::Connect::ServicesHandler);
  ztk::Connect::ServiceList listServices(const std::string& step, const std::string& title, Listing listing) {
    heading(step);
    auto answer = answers_.make<ztk::Connect::ServiceList, ErrorPtr>();
    (connect().*listing)(nullptr, Answers::into(answer));
    waitFor([&] { return answer->calls > 0; }, "the services");
    auto [services, error] = answer->values;
    std::printf("%zu services, %s\n", services.size(), describe(error).c_str());
    check(!error, "listing failed");
    std::vector<HostWindow::Row> rows;
    std::vector<std::optional<std::string>> urls;
    for (const auto& service : services) {
      std::printf("  %s: %s\n", nameOf(service).c_str(), linkText(service).c_str());
      rows.push_back({nameOf(service), linkText(service), {}});
      urls.push_back(service->smallThumbnailUrl());
    }
    const auto images = pictures(urls);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].picture = images[i];
    window_->show(title, std::to_string(services.size()) + " services", rows);
    hostScreenshot(title == "Services" ? "services" : "services-after-unlink");
    return services;
  }

  static ServicePtr find(const ztk::Connect::ServiceList& services, const std::string& name) {
    for (const auto& service : services) {
      if (service->name() == name) return service;
    }
    throw StepFailed("the service " + name + " is not listed");
  }

  // Plays the user on the consent pages: accepts each, with a screenshot of each.
  void answerConsents() {
    using ztk::detail::UserConsentViewController;
    std::shared_ptr<ztk::platform::ui::NavigationController> navigation;
    std::shared_ptr<UserConsentViewController> container;
    waitFor(
        [&] {
          navigation = std::dynamic_pointer_cast<ztk::platform::ui::NavigationController>(
              ztk::detail::WindowHelper::getPresentedViewController());
          container = navigation
                          ? std::dynamic_pointer_cast<UserConsentViewController>(navigation->rootViewController())
                          : nullptr;
          return container != nullptr;
        },
        "the consent screen");
    std::shared_ptr<ztk::detail::UserConsentPageViewController> answered;
    for (std::size_t index = 0; index < container->legalConsents().size(); ++index) {
      std::shared_ptr<ztk::detail::UserConsentPageViewController> page;
      waitFor(
          [&] {
            page = container->currentConsentPage();
            return page && page != answered && page->webView() &&
                   evaluate(*page->webView(), "document.body ? (document.body.dataset.bridge || '') : ''") ==
                       ztk::Json("ready");
          },
          "a consent page");
      const auto& consent = container->legalConsents()[index];
      std::printf("consent page %zu: %s%s, accepted\n", index + 1, consent->title.value_or("?").c_str(),
                  consent->mandatory ? " (required)" : "");
      sdkScreenshot("consent-" + consent->name.value_or(std::to_string(index)), navigation);
      evaluate(*page->webView(), "document.getElementById('accept').click(); true");
      answered = page;
    }
  }

  // Waits for the sign-in screen's page and gives the screen.
  std::shared_ptr<ztk::detail::WebViewController> signInScreen() {
    std::shared_ptr<ztk::detail::WebViewController> screen;
    waitFor(
        [&] {
          screen = std::dynamic_pointer_cast<ztk::detail::WebViewController>(
              ztk::detail::WindowHelper::getPresentedViewController());
          return screen && screen->webView() && !screen->isLoading() &&
                 evaluate(*screen->webView(), "!!document.getElementById('user')") == ztk::Json(true);
        },
        "the sign-in page");
    return screen;
  }

  void link() {
    heading("3. link Streamflix: consents, the service's sign-in page, a profile with a PIN");
    std::printf("Streamflix: %s\n", linkText(flix_).c_str());
    std::vector<std::string> order;
    auto linked = answers_.make<ServicePtr, bool, ErrorPtr>();
    connect().linkService(flix_, nullptr, [&order, into = Answers::into(linked)](ServicePtr s, bool l, ErrorPtr e) {
      order.push_back("first");
      into(s, l, e);
    });
    // The user taps the service once more while the first link runs, then gives up on it:
    // the second link waits behind the first and then answers that it was cancelled.
    auto second = answers_.make<ServicePtr, bool, ErrorPtr>();
    auto secondTicket = std::make_shared<ztk::CancellationTicket>();
    connect().linkService(flix_, secondTicket,
                          [&order, into = Answers::into(second)](ServicePtr s, bool l, ErrorPtr e) {
                            order.push_back("second");
                            into(s, l, e);
                          });
    secondTicket->cancel();

    answerConsents();
    auto screen = signInScreen();
    std::printf("sign-in page shown: %s\n", signInSite_.signInUrl().c_str());
    sdkScreenshot("sign-in", screen);
    evaluate(*screen->webView(), std::string(R"((function () {
      function type(id, value) {
        var field = document.getElementById(id);
        field.focus();
        field.value = value;
        field.dispatchEvent(new Event('input', {bubbles: true}));
        field.dispatchEvent(new Event('change', {bubbles: true}));
      }
      type('user', ')") + kUser + "'); type('pass', '" +
                                     kPassword + R"(');
      return true;
    })())");
    std::printf("the user types the e-mail address and the password\n");
    sdkScreenshot("sign-in-filled", screen);
    evaluate(*screen->webView(), "document.getElementById('go').click(); true");
    std::printf("and signs in; the Done expression decides, the back-end validates\n");
    screen.reset();

    chooseProfile("Theo", kTheoPin, "profiles");
    waitFor([&] { return linked->calls > 0; }, "the link's answer");
    auto [service, isLinked, error] = linked->values;
    std::printf("link answered: linked %s, %s; %s\n", isLinked ? "yes" : "no", describe(error).c_str(),
                linkText(service).c_str());
    check(isLinked && !error && service == flix_, "the link failed");
    check(flix_->link() && flix_->link()->profileName() == "Theo", "the chosen profile is not the link's");

    waitFor([&] { return second->calls > 0; }, "the second link's answer");
    std::printf("the second link, made while the first ran, answered after it: %s\n",
                describe(std::get<2>(second->values)).c_str());
    check(ztk::Errors::isError(std::get<2>(second->values), ztk::ErrorCodeOperationCanceled),
          "the second link did not end as cancelled");
    check(order == std::vector<std::string>{"first", "second"}, "the second link answered before the first");
    check(ztk::detail::WindowHelper::getPresentedViewController() == nullptr ||
              !std::dynamic_pointer_cast<ztk::detail::WebViewController>(
                  ztk::detail::WindowHelper::getPresentedViewController()),
          "a sign-in screen is still shown");
  }

  // Plays the user on the profile screen, in its GTK widgets: activates the profile's row,
  // types the PIN into the prompt of a protected one, and confirms with Continue.
  void chooseProfile(const std::string& name, const std::optional<std::string>& pin, const std::string& shot) {
    using ztk::detail::ProfilesViewController;
    using ztk::platform::ui::GtkUIBackend;
    std::shared_ptr<ProfilesViewController> screen;
    waitFor(
        [&] {
          screen = std::dynamic_pointer_cast<ProfilesViewController>(
              ztk::detail::WindowHelper::getPresentedViewController());
          return screen && screen->profilesLoading() && screen->profilesLoading()->isHidden() &&
                 !screen->rows().empty();
        },
        "the profile screen");
    std::optional<int> row;
    std::printf("profiles offered:");
    for (std::size_t i = 0; i < screen->profiles().size(); ++i) {
      const auto& profile = screen->profiles()[i];
      std::printf(" %s%s%s", profile->Name.value_or("?").c_str(), profile->IsPinProtected ? " (PIN)" : "",
                  profile->IsKids ? " (kids)" : "");
      if (profile->Name == name) row = static_cast<int>(i);
    }
    std::printf("\n");
    check(row.has_value(), "the profile " + name + " is not offered");
    sdkScreenshot(shot, screen);

    auto* list = findWidget(static_cast<GtkWidget*>(GtkUIBackend::widgetOf(*screen->tableView())), GTK_TYPE_LIST_BOX);
    check(list != nullptr, "the profile list is not drawn");
    g_signal_emit_by_name(list, "row-activated", gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), *row));
    std::printf("the user picks %s\n", name.c_str());
    if (pin) {
      std::shared_ptr<ztk::platform::ui::AlertController> prompt;
      waitFor(
          [&] {
            prompt = std::dynamic_pointer_cast<ztk::platform::ui::AlertController>(screen->presentedViewController());
            return prompt && GtkUIBackend::shared()->nativeWindowOf(*prompt);
          },
          "the PIN prompt");
      auto* dialog = static_cast<GtkWidget*>(GtkUIBackend::shared()->nativeWindowOf(*prompt));
      auto* entry = findWidget(dialog, GTK_TYPE_ENTRY);
      check(entry != nullptr, "the PIN prompt has no field");
      gtk_entry_set_text(GTK_ENTRY(entry), pin->c_str());
      std::printf("and types its PIN\n");
      sdkScreenshot(shot + "-pin", prompt);
      auto* ok = findWidget(dialog, GTK_TYPE_BUTTON, prompt->actions().at(0).title.c_str());
      check(ok != nullptr, "the PIN prompt has no OK button");
      gtk_button_clicked(GTK_BUTTON(ok));
    }
    waitFor(
        [&] {
          return !screen->isValidatingPin() && !screen->presentedViewController() && screen->selectedProfile() &&
                 screen->selectedProfile()->Name == name;
        },
        "the profile to be chosen");
    sdkScreenshot(shot + "-chosen", screen);
    gtk_button_clicked(GTK_BUTTON(GtkUIBackend::widgetOf(*screen->continueButton())));
    std::printf("and continues\n");
  }

  void browse() {
    heading("4. browse the categories and the content, with pictures");
    auto categories = answers_.make<ztk::Connect::CategoryList, ErrorPtr>();
    connect().fetchCategories(nullptr, Answers::into(categories));
    waitFor([&] { return categories->calls > 0; }, "the categories");
    auto [list, error] = categories->values;
    std::printf("%zu categories, %s:", list.size(), describe(error).c_str());
    for (const auto& category : list) std::printf(" %s", category->name().value_or("?").c_str());
    std::printf("\n");
    check(!error && !list.empty(), "no categories");

    auto content = answers_.make<ztk::Connect::CategoryResults, ErrorPtr>();
    int parts = 0;
    connect().fetchContent(
        list, {flix_}, nullptr,
        [](ServicePtr service, ErrorPtr e) { std::printf("  %s: %s\n", nameOf(service).c_str(), describe(e).c_str()); },
        [&parts](std::shared_ptr<ztk::StreamingCategory>, ServicePtr, ztk::Connect::ContentList, ErrorPtr) { ++parts; },
        Answers::into(content));
    waitFor([&] { return content->calls > 0; }, "the content");
    auto [results, contentError] = content->values;
    std::printf("content of %zu categories (%d parts as they arrived), %s\n", results.size(), parts,
                describe(contentError).c_str());
    check(!contentError, "fetching the content failed");
    std::vector<ContentPtr> items;
    for (const auto& category : results) {
      for (const auto& serviceResult : category->services()) {
        std::printf("  %s / %s: %zu items\n", category->category()->name().value_or("?").c_str(),
                    nameOf(serviceResult->service()).c_str(), serviceResult->content().size());
        for (const auto& item : serviceResult->content()) items.push_back(item);
      }
    }
    check(!items.empty(), "no content");

    // One folder further, and the details of a video.
    for (const auto& item : std::vector<ContentPtr>(items)) {
      if (item->type() != ztk::StreamingContentType::Folder) continue;
      auto children = answers_.make<ContentPtr, ztk::Connect::ContentList, ErrorPtr>();
      connect().fetchContentChildren(item, nullptr, Answers::into(children));
      waitFor([&] { return children->calls > 0; }, "a folder's content");
      const auto& inside = std::get<1>(children->values);
      std::printf("  folder %s holds %zu items\n", item->name().value_or("?").c_str(), inside.size());
      for (const auto& child : inside) items.push_back(child);
    }
    for (const auto& item : items) {
      if (item->type() != ztk::StreamingContentType::Video) continue;
      auto details = answers_.make<ContentPtr, std::shared_ptr<ztk::StreamingContentDetails>, ErrorPtr>();
      connect().fetchContentDetails(item, nullptr, Answers::into(details));
      waitFor([&] { return details->calls > 0; }, "a video's details");
      const auto& d = std::get<1>(details->values);
      std::printf("  details of %s: %s\n", item->title().value_or("?").c_str(),
                  d ? ("about " + std::to_string(d->estimatedDuration() / 60) + " minutes").c_str()
                    : describe(std::get<2>(details->values)).c_str());
      break;
    }
    showContent("Streamflix content", items, "content");
  }

  void showContent(const std::string& title, const std::vector<ContentPtr>& items, const std::string& shot) {
    std::vector<std::optional<std::string>> urls;
    std::vector<HostWindow::Row> rows;
    for (const auto& item : items) {
      const bool folder = item->type() == ztk::StreamingContentType::Folder;
      std::string detail = folder ? "folder" : "video";
      if (!folder && item->duration() > 0) detail += ", " + std::to_string(item->duration() / 60) + " min";
      std::string path;
      for (const auto& part : item->path()) path += (path.empty() ? "" : " / ") + part;
      rows.push_back({item->title().value_or(item->name().value_or("?")), detail + "   in " + path, {}});
      urls.push_back(item->smallThumbnailUrl());
    }
    const auto images = pictures(urls);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].picture = images[i];
    window_->show(title, std::to_string(items.size()) + " items", rows);
    hostScreenshot(shot);
  }

  void search() {
    heading("5. search");
    auto searched = answers_.make<ztk::Connect::SearchResults, ErrorPtr>();
    connect().searchContent(
        {flix_}, "a", nullptr,
        [](ServicePtr service, ztk::Connect::ContentList content, ErrorPtr e) {
          std::printf("  %s: %zu found, %s\n", nameOf(service).c_str(), content.size(), describe(e).c_str());
        },
        Answers::into(searched));
    waitFor([&] { return searched->calls > 0; }, "the search");
    auto [results, error] = searched->values;
    check(!error, "the search failed: " + describe(error));
    std::vector<ContentPtr> items;
    for (const auto& result : results) {
      for (const auto& item : result->content()) items.push_back(item);
    }
    std::printf("search found %zu items\n", items.size());
    check(!items.empty(), "nothing found");
    showContent("Search results", items, "search");
  }

  void manage() {
    heading("6. manage the linked service: another profile");
    auto managed = answers_.make<ServicePtr, ErrorPtr>();
    connect().manageLinkedService(flix_, nullptr, Answers::into(managed));
    chooseProfile("Anna", std::nullopt, "manage-profiles");
    waitFor([&] { return managed->calls > 0; }, "managing's answer");
    auto [service, error] = managed->values;
    std::printf("managing answered: %s; %s\n", describe(error).c_str(), linkText(service).c_str());
    check(!error && flix_->link() && flix_->link()->profileName() == "Anna", "the profile did not change");
  }

  void unlink() {
    heading("7. unlink Streamflix");
    auto unlinked = answers_.make<ServicePtr, ErrorPtr>();
    connect().unlinkService(flix_, nullptr, Answers::into(unlinked));
    waitFor([&] { return unlinked->calls > 0; }, "unlinking's answer");
    auto [service, error] = unlinked->values;
    std::printf("unlink answered: %s; %s\n", describe(error).c_str(), linkText(service).c_str());
    check(!error && !flix_->link(), "the service is still linked");
    ztk::Json kept;
    for (const auto& info : backend_.linkedServices()) {
      if (info.value("ID", "") == "flix") kept = info;
    }
    check(kept.is_object() && !kept.value("IsValid", true) && kept["Credentials"]["CachedState"].is_null(),
          "the account back-end still holds the login");
    check(!sdk_->userStore.getChannelWebViewInputFieldsInfo("flix"), "the sign-in form is still remembered");
    std::printf("the account back-end holds no login, no cookies and no state for it; the form is forgotten\n");
  }

  // A new sign-in after the unlink starts clean: the service's site gets none of the old
  // session's cookies and the form is empty. The user backs out.
  void signInAgain() {
    heading("9. a new sign-in starts without the old cookies; the user backs out");
    signInSite_.server().clearRequests();
    auto linked = answers_.make<ServicePtr, bool, ErrorPtr>();
    connect().linkService(flix_, nullptr, Answers::into(linked));
    auto screen = signInScreen();
    bool oldCookie = false;
    for (const auto& request : signInSite_.server().requests()) {
      oldCookie = oldCookie || request.header("Cookie").find("sid=") != std::string::npos;
    }
    check(!oldCookie, "the sign-in site got the old session's cookie");
    check(evaluate(*screen->webView(), "document.getElementById('user').value") == ztk::Json(""),
          "the old sign-in form was filled in");
    std::printf("the sign-in site got no cookie of the old session; the form is empty\n");
    sdkScreenshot("sign-in-again", screen);
    screen->backClicked();
    screen.reset();
    waitFor([&] { return linked->calls > 0; }, "the link's answer");
    auto [service, isLinked, error] = linked->values;
    std::printf("link answered: linked %s, %s\n", isLinked ? "yes" : "no", describe(error).c_str());
    check(!isLinked && !error, "backing out is not reported as such");
  }

  std::filesystem::path screenshots_;
  std::optional<ztk::LogLevel> logLevel_;
  int shots_ = 0;
  TemporaryFolder folder_;
  ztk::backend::LocalBackend backend_;
  ztk::backend::SignInPage signInSite_;
  ztk::backend::ConsentPage consentSite_;
  ztk::backend::LocalServer receiver_{ztk::backend::LocalServer::Options{.tls = false}};
  std::unique_ptr<LocalSdk> sdk_;
  std::unique_ptr<HostWindow> window_;
  Answers answers_;
  ServicePtr flix_;
};

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is printed, also into a pipe, so that it keeps its place among the
  // SDK's log lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::filesystem::path screenshots = "ztk-sample-screenshots";
  std::optional<ztk::LogLevel> logLevel;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshots" && i + 1 < argc) {
      screenshots = argv[++i];
    } else if (arg == "--log" && i + 1 < argc && std::string("01234").find(argv[i + 1][0]) != std::string::npos &&
               argv[i + 1][1] == 0) {
      logLevel = static_cast<ztk::LogLevel>(argv[++i][0] - '0');
    } else {
      std::fprintf(stderr, "usage: %s [--screenshots FOLDER] [--log LEVEL]   (LEVEL 0 verbose ... 4 errors)\n",
                   argv[0]);
      return 2;
    }
  }
  // A host with a display runs GTK; the SDK's main queue runs inside its main loop.
  MainQueue::bindToCurrentThread();
  if (!ztk::platform::GtkRuntime::available()) {
    std::printf("The walk-through needs a display for its screens; run it under `xvfb-run -a`.\n");
    return 1;
  }
  try {
    WalkThrough(screenshots, logLevel).run();
  } catch (const std::exception& e) {
    std::printf("\nFAILED: %s\n", e.what());
    return 1;
  }
  std::printf("\nall steps succeeded\n");
  return 0;
}
