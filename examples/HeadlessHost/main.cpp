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
// Usage: headless-host --proxy HOST:PORT [--search PHRASE]
#include <ZandrelTetherKit/ZandrelTetherKit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

std::string describe(const ztk::ErrorPtr& error) {
  if (!error) return "ok";
  std::string text = "error " + std::to_string(error->code()) + " (" + error->domain() + ")";
  const std::string description = error->localizedDescription();
  if (!description.empty()) text += ": " + description;
  if (ztk::Errors::isError(error, ztk::ErrorCodeUserConsentRequired)) {
    text += " [a required legal consent is pending: start the sandbox with --consents-answered]";
  }
  return text;
}

std::string nameOf(const ServicePtr& service) { return service ? service->name().value_or("?") : "?"; }

std::string titleOf(const ContentPtr& item) {
  if (!item) return "?";
  const std::string title = item->title().value_or(item->name().value_or("?"));
  return title + (item->type() == ztk::StreamingContentType::Folder ? " (folder)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::string proxyHost;
  int proxyPort = 0;
  std::string phrase = "noir";  // the sandbox's Cinema Plus has a "Noir"
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--proxy" && value.rfind(':') != std::string::npos) {
      proxyHost = value.substr(0, value.rfind(':'));
      proxyPort = std::atoi(value.c_str() + value.rfind(':') + 1);
    } else if (option == "--search") {
      phrase = value;
    }
  }
  if (argc % 2 == 0 || proxyHost.empty() || proxyPort <= 0 || proxyPort > 65535) {
    std::fprintf(stderr, "usage: %s --proxy HOST:PORT [--search PHRASE]\n", argv[0]);
    return 2;
  }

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
  ztk::HostInfo::setInfoDictionary({{"CFBundleName", "HeadlessHost"},
                                    {"CFBundleShortVersionString", "1.0"},
                                    {"CFBundleIdentifier", "example.headless-host"},
                                    {"ZandrelTetherKit", {{"Key", "headless-host-key"}}}});
  ztk::ConnectOptions options;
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
    std::printf("  %s%s\n", nameOf(service).c_str(), service->link() ? " (linked)" : "");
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
