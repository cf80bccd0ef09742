#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/GlobalConfig.h"
#include "Platform/Dispatch/Clock.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestSettingsService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// Keeps the content back-end's global configuration for a day and turns its content bases
// into the API bases the channel catalogue loads channels from. A failed fetch serves what
// is cached (even stale) and leaves the timestamp, so the next call fetches again; the
// fetch's error is logged and handed on beside the configuration.
//
// Main queue only: callers run there and the fetch answers there. A fresh cache answers
// synchronously, on the calling thread. Two calls that both find the cache stale each fetch;
// the later answer wins. Nothing is kept between runs.
class ContentConfigService {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ConfigCompletion = std::function<void(std::shared_ptr<GlobalConfig> config, ErrorPtr error)>;
  using UrlsCompletion = std::function<void(std::optional<std::vector<std::string>> urls, ErrorPtr error)>;

  // A configuration is fresh while younger than this (stale at exactly this age).
  static constexpr std::chrono::seconds kLifetime{86400};

  // Created once on first use, never destroyed.
  static ContentConfigService& shared();

  ContentConfigService(RestClient& restClient, RestSettingsService& restSettingsService,
                       std::shared_ptr<platform::Clock> clock = platform::Clock::system());
  ContentConfigService(const ContentConfigService&) = delete;
  ContentConfigService& operator=(const ContentConfigService&) = delete;

  // The cached configuration when fresh, else a fetched one, else whatever is cached.
  void getGlobalConfig(TicketPtr ticket, ConfigCompletion completion);
  // The configuration's content bases, each followed by "/api/v10/", in order; none
  // without a configuration or without "CDSUrls".
  void getCDSUrls(TicketPtr ticket, UrlsCompletion completion);
  // Forgets the configuration, so that the next call fetches.
  void reset();

 private:
  RestClient& restClient_;
  RestSettingsService& restSettingsService_;
  std::shared_ptr<platform::Clock> clock_;
  std::shared_ptr<GlobalConfig> globalConfig_;
  // None: the distant past.
  std::optional<platform::Clock::time_point> globalConfigTimestamp_;
};

}  // namespace ztk::detail
