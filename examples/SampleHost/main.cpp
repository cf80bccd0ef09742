// The sample host application: the whole walk through the SDK as a host uses it, in a real
// GTK window, with nothing but the SDK's public headers and library. It configures the SDK,
// lists the services, links one (the pending legal consents, the service's own sign-in page,
// a profile with a PIN), browses and searches its content with pictures, chooses another
// profile, unlinks the service and lists again. It plays the user on the SDK's screens as a
// UI robot would (ScreenRobot.h). Each step prints what happened and saves a screenshot of
// every screen once it is drawn; the program exits with 0 when every step succeeded and with
// 1 as soon as one fails. Tokens, keys, passwords and PINs are never printed.
//
// It talks to the sandbox back-end (`ztk-sandbox`), which answers for the SDK's back-end
// hosts through an HTTP proxy: the SDK reaches it through its "ProxyHost" and "ProxyPort"
// configuration, and trusts the sandbox's test CA because the environment names its file in
// SSL_CERT_FILE. The sandbox's test account signs in; its profile Theo has the PIN 2468.
//
// Usage: ztk-sample --proxy HOST:PORT [--screenshots FOLDER] [--log LEVEL]
//   HOST:PORT: the sandbox's proxy endpoint ("proxy:" in its output)
//   FOLDER: where the screenshots go (default: ./ztk-sample-screenshots)
//   LEVEL: the SDK's log lines from this level up go to the standard error (0 verbose ...
//   4 errors; default: none)
// It needs a display; without one run it under `xvfb-run -a`.
#include <ZandrelTetherKit/CancellationTicket.h>
#include <ZandrelTetherKit/Connect.h>
#include <ZandrelTetherKit/ConnectOptions.h>
#include <ZandrelTetherKit/Errors.h>
#include <ZandrelTetherKit/FetchContentCategoryResult.h>
#include <ZandrelTetherKit/FetchContentCategoryServiceResult.h>
#include <ZandrelTetherKit/HostInfo.h>
#include <ZandrelTetherKit/LogDelegate.h>
#include <ZandrelTetherKit/MainQueue.h>
#include <ZandrelTetherKit/SearchContentServiceResult.h>
#include <ZandrelTetherKit/StreamingCategory.h>
#include <ZandrelTetherKit/StreamingContentDetails.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "HostWindow.h"
#include "ScreenRobot.h"

namespace {

using namespace std::chrono_literals;
using sample::check;
using sample::HostWindow;
using sample::ScreenRobot;
using sample::StepFailed;
using sample::waitFor;
using ztk::ErrorPtr;
using ServicePtr = std::shared_ptr<ztk::StreamingService>;
using ContentPtr = std::shared_ptr<ztk::StreamingContent>;
using Picture = std::optional<ztk::Connect::Bytes>;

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

// With --log, the SDK's log lines of the chosen level and above go to the standard error.
class PrintingLog final : public ztk::LogDelegate {
 public:
  void log(int level, const std::string& message) override {
    std::fprintf(stderr, "[sdk %d] %s\n", level, message.c_str());
  }
};

constexpr const char* kUser = "anna@example.test";
constexpr const char* kPassword = "harbour-1";  // the sandbox's test account at Streamflix
constexpr const char* kTheoPin = "2468";        // of its profile behind a PIN

// What a page of the SDK's screens is, read from the page itself: the service's sign-in form,
// a legal document whose bridge to the SDK is ready, or neither yet.
constexpr const char* kPageKind = R"((function () {
  if (document.getElementById('user') && document.readyState === 'complete') return 'sign-in';
  if (document.body && document.body.dataset.bridge === 'ready') return 'consent';
  return '';
})())";

struct Proxy {
  std::string host;
  int port = 0;
};

class WalkThrough {
 public:
  WalkThrough(Proxy proxy, std::filesystem::path screenshots, std::optional<ztk::LogLevel> logLevel)
      : proxy_(std::move(proxy)), screenshots_(std::move(screenshots)), logLevel_(logLevel) {}

  void run() {
    start();
    const auto services = listServices("2. list the services", "Services", &ztk::Connect::fetchServices);
    flix_ = find(services, "Streamflix");
    link();
    browse();
    search();
    manage();
    unlink();
    const auto linked = listServices("8. list the linked services again", "Linked services after unlinking",
                                     &ztk::Connect::fetchLinkedServices);
    for (const auto& service : linked) check(service->name() != "Streamflix", "Streamflix is still listed as linked");
    signInAgain();
    check(answers_.allOnce(), "a call was not answered exactly once");
    std::printf("\nevery one of the %zu calls was answered exactly once\n", answers_.size());
  }

 private:
  static void heading(const std::string& title) { std::printf("\n== %s\n", title.c_str()); }

  std::string nextShot(const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++shots_);
    return (screenshots_ / (number + name + ".png")).string();
  }
  // A screenshot of a window once it shows a drawn frame (of its web page, when it has one).
  void screenshot(const std::string& name, GtkWidget* window, WebKitWebView* view = nullptr) {
    const auto path = nextShot(name);
    ScreenRobot::saveWhenPainted(window, view, path);
    std::printf("  screenshot %s\n", path.c_str());
  }
  void hostScreenshot(const std::string& name) { screenshot(name, window_->widget()); }

  // The host window, and the SDK configured as a host does: its name and API key from the
  // info dictionary, the back-end reached through the sandbox's proxy, the user's tokens.
  void start() {
    heading("1. configure the SDK");
    std::filesystem::create_directories(screenshots_);
    // What a host puts into its info dictionary file (HostInfo::loadInfoDictionary reads one).
    ztk::HostInfo::setInfoDictionary({{"CFBundleName", "SampleHost"},
                                      {"CFBundleDisplayName", "Sample Host"},
                                      {"CFBundleShortVersionString", "1.0"},
                                      {"CFBundleIdentifier", "sample.host.app"},
                                      {"ZandrelTetherKit", {{"Key", "sample-api-key"}}}});
    connect_ = &ztk::Connect::shared();
    window_ = std::make_unique<HostWindow>();
    robot_ = std::make_unique<ScreenRobot>(window_->widget());
    waitFor([&] { return gtk_widget_get_mapped(window_->widget()); }, "the host window");
    ztk::ConnectOptions options;
    if (logLevel_) {
      options.setLogLevel(*logLevel_);
      options.setLogDelegate(std::make_shared<PrintingLog>());
    }
    options.setAccessToken(std::string("sample-access-token"));
    options.setRefreshToken(std::string("sample-refresh-token"));
    // A development build's own entries, laid over the info dictionary's.
    options.setExtra({{"ProxyHost", proxy_.host}, {"ProxyPort", proxy_.port}});
    connect().configure(options);
    std::printf("the SDK reaches its back-end through the proxy %s:%d\n", proxy_.host.c_str(), proxy_.port);
    window_->show("Sample host", "Configured: the API key comes from the info dictionary, the user is signed in.", {});
    hostScreenshot("configured");
  }

  ztk::Connect& connect() { return *connect_; }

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

  // The SDK's screen in front once it shows a web page of `kind` (see kPageKind) that is
  // not at `notAt`; its window and web view.
  std::pair<GtkWidget*, WebKitWebView*> pageScreen(const std::string& kind, const std::string& what,
                                                   const std::string& notAt = {}) {
    GtkWidget* screen = nullptr;
    WebKitWebView* view = nullptr;
    waitFor(
        [&] {
          screen = robot_->frontScreen();
          view = screen ? ScreenRobot::webView(screen) : nullptr;
          if (!view || webkit_web_view_is_loading(view)) return false;
          const char* uri = webkit_web_view_get_uri(view);
          if (!notAt.empty() && uri && notAt == uri) return false;
          return ScreenRobot::evaluate(view, kPageKind) == ztk::Json(kind);
        },
        what);
    return {screen, view};
  }

  // Plays the user on the consent pages: accepts each, with a screenshot of each, until the
  // service's sign-in page comes.
  void answerConsents() {
    std::string answered;
    for (int page = 1;; ++page) {
      GtkWidget* screen = nullptr;
      WebKitWebView* view = nullptr;
      std::string kind;
      waitFor(
          [&] {
            screen = robot_->frontScreen();
            view = screen ? ScreenRobot::webView(screen) : nullptr;
            if (!view || webkit_web_view_is_loading(view)) return false;
            const char* uri = webkit_web_view_get_uri(view);
            if (uri && answered == uri) return false;
            const auto found = ScreenRobot::evaluate(view, kPageKind);
            kind = found && found->is_string() ? found->get<std::string>() : "";
            return !kind.empty();
          },
          "a consent page or the sign-in page");
      if (kind != "consent") {
        check(page > 1, "no consent was asked for");
        return;
      }
      const auto title = ScreenRobot::evaluate(view, "document.getElementById('heading').textContent");
      std::printf("consent page %d: %s, accepted\n", page,
                  title && title->is_string() ? title->get<std::string>().c_str() : "?");
      screenshot("consent-" + std::to_string(page), screen, view);
      const char* uri = webkit_web_view_get_uri(view);
      answered = uri ? uri : "";
      ScreenRobot::evaluate(view, "document.getElementById('accept').click(); true");
    }
  }

  // Whether any screen of the SDK still shows a web page.
  bool webPageShown() const {
    GList* toplevels = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* item = toplevels; item; item = item->next) {
      auto* window = GTK_WIDGET(item->data);
      shown = shown || (window != window_->widget() && ScreenRobot::webView(window));
    }
    g_list_free(toplevels);
    return shown;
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
    auto [screen, view] = pageScreen("sign-in", "the sign-in page");
    const char* uri = webkit_web_view_get_uri(view);
    std::printf("sign-in page shown: %s\n", uri ? uri : "?");
    screenshot("sign-in", screen, view);
    ScreenRobot::evaluate(view, std::string(R"((function () {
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
    screenshot("sign-in-filled", screen, view);
    ScreenRobot::evaluate(view, "document.getElementById('go').click(); true");
    std::printf("and signs in; the Done expression decides, the back-end validates\n");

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
    check(!webPageShown(), "a sign-in screen is still shown");
  }

  // Plays the user on the profile screen, in its GTK widgets: activates the profile's row,
  // types the PIN into the prompt of a protected one, and confirms with Continue.
  void chooseProfile(const std::string& name, const std::optional<std::string>& pin, const std::string& shot) {
    GtkWidget* screen = nullptr;
    GtkWidget* list = nullptr;
    // The screen is ready for the user once its loading overlay has gone and its list shows
    // the account's profiles.
    waitFor(
        [&] {
          screen = robot_->frontScreen();
          GtkWidget* table = screen ? ScreenRobot::named(screen, "profiles.table") : nullptr;
          list = table ? ScreenRobot::ofType(table, GTK_TYPE_LIST_BOX) : nullptr;
          return list && !ScreenRobot::named(screen, "profilesLoading") && !ScreenRobot::children(list).empty();
        },
        "the profile screen");
    GtkListBoxRow* row = nullptr;
    std::printf("profiles offered:");
    for (GtkWidget* child : ScreenRobot::children(list)) {
      const auto texts = ScreenRobot::labels(child);
      const std::string profile = texts.empty() ? "?" : texts.front();
      std::printf(" %s", profile.c_str());
      if (profile == name && GTK_IS_LIST_BOX_ROW(child)) row = GTK_LIST_BOX_ROW(child);
    }
    std::printf("\n");
    check(row != nullptr, "the profile " + name + " is not offered");
    screenshot(shot, screen);

    g_signal_emit_by_name(list, "row-activated", row);
    std::printf("the user picks %s\n", name.c_str());
    if (pin) {
      GtkWidget* prompt = nullptr;
      GtkWidget* entry = nullptr;
      waitFor(
          [&] {
            prompt = robot_->frontScreen();
            entry = prompt && prompt != screen ? ScreenRobot::ofType(prompt, GTK_TYPE_ENTRY) : nullptr;
            return entry != nullptr;
          },
          "the PIN prompt");
      gtk_entry_set_text(GTK_ENTRY(entry), pin->c_str());
      std::printf("and types its PIN\n");
      screenshot(shot + "-pin", prompt);
      GtkWidget* ok = ScreenRobot::button(prompt, "OK");
      check(ok != nullptr, "the PIN prompt has no OK button");
      gtk_button_clicked(GTK_BUTTON(ok));
    }
    // Chosen: the prompt has gone, the row is the list's selection and its check no longer
    // spins.
    waitFor(
        [&] {
          return robot_->frontScreen() == screen && gtk_list_box_get_selected_row(GTK_LIST_BOX(list)) == row &&
                 !ScreenRobot::spinning(ScreenRobot::named(screen, "profiles.activity", false));
        },
        "the profile to be chosen");
    screenshot(shot + "-chosen", screen);
    GtkWidget* next = ScreenRobot::named(screen, "profiles.continue");
    check(next && GTK_IS_BUTTON(next), "the profile screen has no Continue button");
    gtk_button_clicked(GTK_BUTTON(next));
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
  }

  // A new sign-in after the unlink starts clean: the service's site sees no session of the
  // old sign-in and the form is empty. The user backs out.
  void signInAgain() {
    heading("9. a new sign-in starts without the old session; the user backs out");
    auto linked = answers_.make<ServicePtr, bool, ErrorPtr>();
    connect().linkService(flix_, nullptr, Answers::into(linked));
    auto [screen, view] = pageScreen("sign-in", "the sign-in page");
    const auto clean = ScreenRobot::evaluate(
        view, "!document.getElementById('session') && document.getElementById('user').value === ''");
    check(clean == ztk::Json(true), "the sign-in page shows the old session or the old form");
    std::printf("the sign-in site sees no session of the old sign-in; the form is empty\n");
    screenshot("sign-in-again", screen, view);
    GtkWidget* back = ScreenRobot::named(screen, "backButton");
    check(back && GTK_IS_BUTTON(back), "the sign-in screen has no back button");
    gtk_button_clicked(GTK_BUTTON(back));
    waitFor([&] { return linked->calls > 0; }, "the link's answer");
    auto [service, isLinked, error] = linked->values;
    std::printf("link answered: linked %s, %s\n", isLinked ? "yes" : "no", describe(error).c_str());
    check(!isLinked && !error, "backing out is not reported as such");
  }

  Proxy proxy_;
  std::filesystem::path screenshots_;
  std::optional<ztk::LogLevel> logLevel_;
  int shots_ = 0;
  ztk::Connect* connect_ = nullptr;
  std::unique_ptr<HostWindow> window_;
  std::unique_ptr<ScreenRobot> robot_;
  Answers answers_;
  ServicePtr flix_;
};

// "HOST:PORT" with a port of 1 to 65535.
std::optional<Proxy> parseProxy(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  Proxy proxy{text.substr(0, colon), 0};
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, proxy.port);
  if (error != std::errc() || end != last || proxy.port < 1 || proxy.port > 65535) return std::nullopt;
  return proxy;
}

}  // namespace

int main(int argc, char** argv) {
  // Each line as it is printed, also into a pipe, so that it keeps its place among the
  // SDK's log lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::filesystem::path screenshots = "ztk-sample-screenshots";
  std::optional<ztk::LogLevel> logLevel;
  std::optional<Proxy> proxy;
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    const std::string arg = argv[i];
    if (arg == "--proxy" && i + 1 < argc) {
      proxy = parseProxy(argv[++i]);
      understood = proxy.has_value();
    } else if (arg == "--screenshots" && i + 1 < argc) {
      screenshots = argv[++i];
    } else if (arg == "--log" && i + 1 < argc && std::string("01234").find(argv[i + 1][0]) != std::string::npos &&
               argv[i + 1][1] == 0) {
      logLevel = static_cast<ztk::LogLevel>(argv[++i][0] - '0');
    } else {
      understood = false;
    }
  }
  if (!understood || !proxy) {
    std::fprintf(stderr,
                 "usage: %s --proxy HOST:PORT [--screenshots FOLDER] [--log LEVEL]   (LEVEL 0 verbose ... 4 errors)\n"
                 "HOST:PORT is the proxy endpoint of the sandbox back-end (ztk-sandbox); run with SSL_CERT_FILE\n"
                 "naming the sandbox's CA file.\n",
                 argv[0]);
    return 2;
  }
  if (!std::getenv("SSL_CERT_FILE")) {
    std::printf("SSL_CERT_FILE is not set: the SDK will not trust the sandbox's back-end (see ztk-sandbox --help).\n");
  }
  // A host with a display runs GTK; the SDK's main queue runs inside its main loop.
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("The walk-through needs a display for its screens; run it under `xvfb-run -a`.\n");
    return 1;
  }
  ztk::MainQueue::bindToCurrentThread();
  try {
    WalkThrough(*proxy, screenshots, logLevel).run();
  } catch (const std::exception& e) {
    std::printf("\nFAILED: %s\n", e.what());
    return 1;
  }
  std::printf("\nall steps succeeded\n");
  return 0;
}
