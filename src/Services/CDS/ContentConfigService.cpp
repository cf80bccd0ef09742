#include "Services/CDS/ContentConfigService.h"

#include "Common/Errors.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

ContentConfigService& ContentConfigService::shared() {
  static auto* instance = new ContentConfigService(RestClient::shared(), RestSettingsService::shared());
  return *instance;
}

ContentConfigService::ContentConfigService(RestClient& restClient, RestSettingsService& restSettingsService,
                                           std::shared_ptr<platform::Clock> clock)
    : restClient_(restClient), restSettingsService_(restSettingsService), clock_(std::move(clock)) {}

void ContentConfigService::getGlobalConfig(TicketPtr ticket, ConfigCompletion completion) {
  if (globalConfig_ && globalConfigTimestamp_ && clock_->now() - *globalConfigTimestamp_ < kLifetime) {
    if (completion) completion(globalConfig_, nullptr);
    return;
  }
  restClient_.globalGetConfig(std::move(ticket),
                              [this, completion](std::shared_ptr<GlobalConfig> config, ErrorPtr error) {
                                const bool fetched = config != nullptr;
                                if (fetched) {
                                  globalConfig_ = std::move(config);
                                  globalConfigTimestamp_ = clock_->now();
                                  error.reset();
                                } else if (error) {
                                  ZTK_LOG_FAILURE(error, "getGlobalConfig error - {}", error->localizedDescription());
                                }
                                if (completion) completion(globalConfig_, std::move(error));
                              });
}

void ContentConfigService::getCDSUrls(TicketPtr ticket, UrlsCompletion completion) {
  getGlobalConfig(std::move(ticket), [this, completion](std::shared_ptr<GlobalConfig> config, ErrorPtr error) {
    if (!completion) return;
    if (!config || !config->CDSUrls) {
      completion(std::nullopt, std::move(error));
      return;
    }
    std::vector<std::string> urls;
    urls.reserve(config->CDSUrls->size());
    for (const auto& base : *config->CDSUrls) urls.push_back(restSettingsService_.buildCDSUrlFromBase(base));
    completion(std::move(urls), std::move(error));
  });
}

void ContentConfigService::reset() {
  globalConfig_.reset();
  globalConfigTimestamp_.reset();
}

}  // namespace ztk::detail
