// headless-host: a host program without a window. It configures the SDK, lists the
// services, fetches the content of the linked ones in the user's categories and searches
// them, printing each step; it exits with 0 when all three answered with results, else
// with 1.
//
// It includes the SDK's umbrella header alone and links only the SDK's library
// (CMakeLists.txt here). It runs against the sandbox back-end of the SDK's development
// package, with no display:
//
//   ztk-sandbox --port 8899 --ca-file /tmp/ztk-sandbox-ca.pem --consents-answered &
//   SSL_CERT_FILE=/tmp/ztk-sandbox-ca.pem ./build/headless-host --proxy 127.0.0.1:8899
//
// Content and search wait for the user's required legal consents (error -40000 until they
// are answered), and the consent screens (Connect::requestUserConsent) need a shown window
// (error -30000 without one): a host without a window uses a sandbox started with
// --consents-answered.
//
// What to do when something is wrong is said in two places, and the host shows both: the
// SDK's warnings and errors, through a log delegate, on standard error (a missing API key is
// only a warning: the SDK then lists the services, but none as linked); and an error's
// failure reason (LocalizedFailureReasonKey), printed after its description (a call made
// before configure(); the sandbox's CA not trusted because SSL_CERT_FILE is not set).
//
// Usage: headless-host --proxy HOST:PORT [--search PHRASE] [--key KEY]   (--help says more)
#include <ZandrelTetherKit/ZandrelTetherKit.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace {

using ServicePtr = std::shared_ptr<ztk::StreamingService>;
using ContentPtr = std::shared_ptr<ztk::StreamingContent>;

// What one call of the SDK answered: its handler() keeps the value and the error, and wait()
// turns the SDK's main loop until the answer is there.
template <class Value>
struct Answer {
  bool answered = false;
  Value value{};
  ztk::ErrorPtr error;

  auto handler() {
    return [this](Value v, ztk::ErrorPtr e) {
      value = std::move(v);
      error = std::move(e);
      answered = true;
    };
  }
  // False when a minute passed first.
  bool wait(const char* what) {
    if (ztk::MainQueue::runUntil([this] { return answered; }, std::chrono::minutes(1))) return true;
    std::printf("FAILED: %s did not answer\n", what);
    return false;
  }
};

std::string nameOf(const ServicePtr& service) { return service ? service->name().value_or("?") : "?"; }

// The SDK's warnings and errors (the log level of ConnectOptions, Warning by default), on
// standard error. The SDK calls log() on a thread of its own: it prints the line and returns.
class StderrLog final : public ztk::LogDelegate {
 public:
  void log(int level, const std::string& message) override {
    std::fprintf(stderr, "ZandrelTetherKit %s: %s\n", level >= 4 ? "error" : "warning", message.c_str());
  }
};

// An error as a host logs it: its code, domain and text, with its failure reason (what the
// SDK knows of why, and what to do) when it has one, then the error that caused it (the
// back-end's or the network's, which the SDK keeps under UnderlyingErrorKey), and so on. A
// reason that an error shares with the one above it is said once.
std::string describe(const ztk::ErrorPtr& error) {
  if (!error) return "ok";
  std::string text;
  std::string lastReason;
  for (ztk::ErrorPtr cause = error; cause;
       cause = cause->userInfoValue<ztk::ErrorPtr>(ztk::UnderlyingErrorKey).value_or(nullptr)) {
    if (cause != error) text += text.back() == '.' ? " Caused by " : ". Caused by ";
    text += "error " + std::to_string(cause->code()) + " (" + cause->domain() + ")";
    const std::string description = cause->localizedDescription();
    if (!description.empty()) text += ": " + description;
    const std::string reason = cause->userInfoValue<std::string>(ztk::LocalizedFailureReasonKey).value_or("");
    if (!reason.empty() && reason != lastReason) text += (text.back() == '.' ? " Reason: " : ". Reason: ") + reason;
    lastReason = reason;
  }
  if (ztk::Errors::isError(error, ztk::ErrorCodeUserConsentRequired)) {
    text += " [a required legal consent is pending: start the sandbox with --consents-answered]";
  }
  return text;
}

// A service as the listing shows it: its name, and whether the user has linked it, or linked
// it once but has to sign in again.
std::string listed(const ServicePtr& service) {
  const std::shared_ptr<ztk::StreamingServiceLink> link = service ? service->link() : nullptr;
  if (!link) return nameOf(service);
  return nameOf(service) + (link->isBroken() ? " (link broken: sign in again)" : " (linked)");
}

std::string titleOf(const ContentPtr& item) {
  if (!item) return "?";
  const std::string title = item->title().value_or(item->name().value_or("?"));
  return title + (item->type() == ztk::StreamingContentType::Folder ? " (folder)" : "");
}

void usage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "Usage: %s --proxy HOST:PORT [--search PHRASE] [--key KEY]\n"
               "\n"
               "Configures ZandrelTetherKit to reach its back-end through the proxy HOST:PORT (the\n"
               "sandbox's: ztk-sandbox --consents-answered), lists the services, fetches the content of\n"
               "the linked ones in the user's categories and searches them for PHRASE (default: noir).\n"
               "KEY is the API key (default: headless-host-key; the sandbox accepts any, and an empty\n"
               "KEY configures none). Run it with SSL_CERT_FILE naming the sandbox's CA file. The SDK's\n"
               "warnings and errors go to standard error, and each error is printed with its failure\n"
               "reason when it has one: both say what to do. It exits with 0 when all three answered\n"
               "with results, with 1 when one did not, and with 2 for a bad argument.\n",
               program);
}

// HOST:PORT, the port a number from 1 to 65535.
bool parseProxy(const std::string& value, std::string& host, int& port) {
  const auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const char* first = value.data() + colon + 1;
  const char* last = value.data() + value.size();
  int parsed = 0;
  const auto [end, error] = std::from_chars(first, last, parsed);
  if (error != std::errc() || end != last || first == last || parsed < 1 || parsed > 65535) return false;
  host = value.substr(0, colon);
  port = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string proxyHost;
  int proxyPort = 0;
  std::string phrase = "noir";  // the sandbox's Cinema Plus has a "Noir"
  std::string key = "headless-host-key";
  std::string badArgument;
  for (int i = 1; i < argc && badArgument.empty(); ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout, argv[0]);
      return 0;
    }
    if ((option != "--proxy" && option != "--search" && option != "--key") || i + 1 == argc) {
      badArgument = "unknown or incomplete argument '" + option + "'";
    } else if (option == "--search") {
      phrase = argv[++i];
    } else if (option == "--key") {
      key = argv[++i];
    } else if (!parseProxy(argv[++i], proxyHost, proxyPort)) {
      badArgument = "--proxy takes HOST:PORT with a port from 1 to 65535, not '" + std::string(argv[i]) + "'";
    }
  }
  if (badArgument.empty() && proxyHost.empty()) badArgument = "--proxy HOST:PORT is required";
  if (!badArgument.empty()) {
    std::fprintf(stderr, "%s: %s\n\n", argv[0], badArgument.c_str());
    usage(stderr, argv[0]);
    return 2;
  }

  // Each line as it is printed, also into a file or a pipe, so that the SDK's lines on
  // standard error stand where they were said.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The version of the library this process runs with, and of the headers it was built with.
  std::printf("ZandrelTetherKit %s (built with %s)\n", ztk::versionString(), ZTK_VERSION_STRING);
  if (ztk::versionMajor() != ZTK_VERSION_MAJOR) {
    std::printf("FAILED: the library's major version is not the headers'\n");
    return 1;
  }

  // The SDK's main queue runs on this thread, inside the loop that Answer::wait() turns.
  ztk::MainQueue::bindToCurrentThread();
  // The host's info dictionary (or a file: ztk::HostInfo::loadInfoDictionary) with the
  // SDK's entry: the API key the maker gave the host; the sandbox accepts any key.
  ztk::Json entry = ztk::Json::object();
  if (!key.empty()) entry["Key"] = key;
  ztk::HostInfo::setInfoDictionary({{"CFBundleName", "HeadlessHost"},
                                    {"CFBundleShortVersionString", "1.0"},
                                    {"CFBundleIdentifier", "example.headless-host"},
                                    {"ZandrelTetherKit", entry}});
  ztk::ConnectOptions options;
  // The SDK's warnings and errors say what to do when something is wrong (a missing key, for
  // one, is only a warning): they go to standard error, beside this program's own lines.
  options.setLogLevel(ztk::LogLevel::Warning);
  options.setLogDelegate(std::make_shared<StderrLog>());
  // The signed-in user's token of the host's own account; without one the full listing
  // marks no service as linked. The sandbox checks no user tokens: any text does.
  options.setAccessToken(std::string("headless-host-user"));
  // The sandbox's proxy endpoint, through which the SDK reaches the back-end's host names.
  options.setExtra({{"ProxyHost", proxyHost}, {"ProxyPort", proxyPort}});
  auto& connect = ztk::Connect::shared();
  connect.configure(options);

  // 1. The services, and which of them the user has linked.
  Answer<ztk::Connect::ServiceList> services;
  connect.fetchServices(nullptr, services.handler());
  if (!services.wait("the listing")) return 1;
  std::printf("services: %zu, %s\n", services.value.size(), describe(services.error).c_str());
  for (const auto& service : services.value) {
    std::printf("  %s\n", listed(service).c_str());
  }
  if (services.error || services.value.empty()) {
    std::printf("FAILED: no services\n");
    return 1;
  }
  // The linked services the user can use now (a link whose sign-in has to be done again is
  // left out).
  Answer<ztk::Connect::ServiceList> linked;
  connect.fetchLinkedServices(nullptr, linked.handler());
  if (!linked.wait("the linked services")) return 1;
  std::printf("linked services: %zu, %s\n", linked.value.size(), describe(linked.error).c_str());
  for (const auto& service : linked.value) std::printf("  %s\n", nameOf(service).c_str());
  if (linked.error || linked.value.empty()) {
    std::printf("FAILED: no linked services\n");
    return 1;
  }

  // 2. The user's categories, and what the linked services hold in them.
  Answer<ztk::Connect::CategoryList> categories;
  connect.fetchCategories(nullptr, categories.handler());
  if (!categories.wait("the categories")) return 1;
  std::printf("categories: %zu, %s\n", categories.value.size(), describe(categories.error).c_str());
  Answer<ztk::Connect::CategoryResults> content;
  connect.fetchContent(
      categories.value, linked.value, nullptr,
      [](ServicePtr service, ztk::ErrorPtr e) {
        std::printf("  %s: %s\n", nameOf(service).c_str(), describe(e).c_str());
      },
      nullptr, content.handler());
  if (!content.wait("the content")) return 1;
  std::printf("content: %s\n", describe(content.error).c_str());
  std::size_t items = 0;
  for (const auto& category : content.value) {
    for (const auto& serviceResult : category->services()) {
      for (const auto& item : serviceResult->content()) {
        std::printf("  %s / %s: %s\n", category->category()->name().value_or("?").c_str(),
                    nameOf(serviceResult->service()).c_str(), titleOf(item).c_str());
        ++items;
      }
    }
  }
  if (content.error || items == 0) {
    std::printf("FAILED: no content\n");
    return 1;
  }

  // 3. A search of the linked services. The phrase stays between this host, the SDK and
  // the back-end.
  Answer<ztk::Connect::SearchResults> found;
  connect.searchContent(linked.value, phrase, nullptr, nullptr, found.handler());
  if (!found.wait("the search")) return 1;
  std::printf("search for \"%s\": %s\n", phrase.c_str(), describe(found.error).c_str());
  items = 0;
  for (const auto& serviceResult : found.value) {
    for (const auto& item : serviceResult->content()) {
      std::printf("  %s: %s\n", nameOf(serviceResult->service()).c_str(), titleOf(item).c_str());
      ++items;
    }
  }
  if (found.error || items == 0) {
    std::printf("FAILED: nothing found\n");
    return 1;
  }
  std::printf("listed, fetched content and searched\n");
  return 0;
}
