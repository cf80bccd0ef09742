// A host program built against an installed ZandrelTetherKit that lists the services of the
// back-end it is configured for, as a host developer's first program against the sandbox
// back-end does: the SDK reaches the back-end's host names through the proxy given by
// `--proxy HOST:PORT` (its "ProxyHost" and "ProxyPort" configuration) and trusts the CA that
// SSL_CERT_FILE names. It prints each service and exits with 0 when the listing succeeded
// and held the services it expects (named as arguments before --proxy; "A|B" is a service
// listed as A or as B), else with 1.
// Usage: list-services [EXPECTED-SERVICE...] --proxy HOST:PORT
#include <ZandrelTetherKit/Connect.h>
#include <ZandrelTetherKit/ConnectOptions.h>
#include <ZandrelTetherKit/HostInfo.h>
#include <ZandrelTetherKit/MainQueue.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> expected;
  std::string proxyHost;
  int proxyPort = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--proxy" && i + 1 < argc) {
      const std::string proxy = argv[++i];
      const auto colon = proxy.rfind(':');
      if (colon != std::string::npos) {
        proxyHost = proxy.substr(0, colon);
        proxyPort = std::atoi(proxy.c_str() + colon + 1);
      }
    } else {
      expected.push_back(arg);
    }
  }
  if (proxyHost.empty() || proxyPort <= 0 || proxyPort > 65535) {
    std::fprintf(stderr, "usage: %s [EXPECTED-SERVICE...] --proxy HOST:PORT\n", argv[0]);
    return 2;
  }

  ztk::MainQueue::bindToCurrentThread();
  ztk::HostInfo::setInfoDictionary({{"CFBundleName", "ListServices"},
                                    {"CFBundleShortVersionString", "1.0"},
                                    {"CFBundleIdentifier", "consumer.list-services"},
                                    {"ZandrelTetherKit", {{"Key", "consumer-api-key"}}}});
  ztk::ConnectOptions options;
  options.setAccessToken(std::string("consumer-access-token"));
  options.setExtra({{"ProxyHost", proxyHost}, {"ProxyPort", proxyPort}});
  auto& connect = ztk::Connect::shared();
  connect.configure(options);

  bool answered = false;
  ztk::Connect::ServiceList services;
  ztk::ErrorPtr error;
  connect.fetchServices(nullptr, [&](ztk::Connect::ServiceList list, ztk::ErrorPtr e) {
    answered = true;
    services = std::move(list);
    error = std::move(e);
  });
  if (!ztk::MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(60))) {
    std::printf("FAILED: the listing did not answer\n");
    return 1;
  }
  if (error) {
    std::printf("FAILED: the listing ended with error %lld: %s\n", static_cast<long long>(error->code()),
                error->localizedDescription().c_str());
    return 1;
  }
  std::printf("%zu services\n", services.size());
  for (const auto& service : services) {
    const std::string name = service->name().value_or("?");
    std::printf("  %s%s\n", name.c_str(), service->link() ? " (linked)" : "");
  }
  bool allListed = true;
  for (const auto& wanted : expected) {
    bool listed = false;
    for (const auto& service : services) {
      const std::string name = service->name().value_or("");
      listed = listed || ("|" + wanted + "|").find("|" + name + "|") != std::string::npos;
    }
    if (!listed) std::printf("FAILED: %s is not listed\n", wanted.c_str());
    allListed = allListed && listed;
  }
  return allListed ? 0 : 1;
}
