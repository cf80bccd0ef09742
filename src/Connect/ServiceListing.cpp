// Listing the services, and the pull and push of the login infos behind them.
#include "Common/Errors.h"
#include "Connect/Facade.h"
#include "Connect/LogText.h"
#include "Connect/ResultTypeFactory.h"
#include "Model/ChannelLoginInfo.h"
#include "Platform/Log/Log.h"
#include "Services/CDS/ChannelStateManager.h"

namespace ztk::detail {

namespace {

// The IDs of the login infos joined by ",", for the span.
std::string joinedIDs(const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos) {
  std::string ids;
  for (const auto& info : loginInfos) {
    if (!ids.empty()) ids += ",";
    if (info) ids += info->ID.value_or("");
  }
  return ids;
}

struct ListingTexts {
  const char* span;
  const char* name;  // the start line, and the head of the other lines
  const char* noun;  // "Filtered to N <noun>"
};

}  // namespace

void Facade::fetchServicesOperation(TicketPtr ticket, ServicesHandler completionHandler) {
  listServices(Listing::All, std::move(ticket), std::move(completionHandler));
}

void Facade::fetchLinkedServicesOperation(TicketPtr ticket, ServicesHandler completionHandler) {
  listServices(Listing::Linked, std::move(ticket), std::move(completionHandler));
}

void Facade::fetchBrokenServicesOperation(TicketPtr ticket, ServicesHandler completionHandler) {
  listServices(Listing::Broken, std::move(ticket), std::move(completionHandler));
}

static ListingTexts textsOf(int listing) {
  switch (listing) {
    case 1:
      return {"fetch_linked_services", "Fetch linked services", "linked services"};
    case 2:
      return {"fetch_broken_services", "Fetch broken services", "broken services"};
    default:
      return {"fetch_services", "Fetch services", "services"};
  }
}

void Facade::listServices(Listing listing, TicketPtr ticket, ServicesHandler completionHandler) {
  const auto texts = textsOf(static_cast<int>(listing));
  ZTK_LOG_INFO("{}", texts.name);
  auto span = services_.telemetry.createSpan(texts.span);
  if (!ticket) ticket = CancellationTicket::none();

  auto afterPull = [this, listing, texts, span, ticket, completionHandler](ErrorPtr pullError) {
    if (pullError) {
      ZTK_LOG_FAILURE(pullError, "{} sync error - {}", texts.name, describe(pullError));
      if (listing != Listing::All) {
        span->setStatus(kStatusError);
        span->setError(*pullError);
        ZTK_LOG_INFO("{} complete", texts.name);
        span->end();
        if (completionHandler) completionHandler({}, std::move(pullError));
        return;
      }
    }
    listChannels(listing, span, ticket, std::move(pullError), completionHandler);
  };
  if (listing == Listing::All && !canSyncLinkedServices()) {
    afterPull(nullptr);
  } else {
    syncLinkedServicesDown(span, ticket, std::move(afterPull));
  }
}

void Facade::listChannels(Listing listing, const TelemetrySpanPtr& span, TicketPtr ticket, ErrorPtr pullError,
                          ServicesHandler completionHandler) {
  const auto texts = textsOf(static_cast<int>(listing));
  services_.channelManager.getChannelsAndLoginInfo(
      ticket, [listing, texts, span, ticket, pullError, completionHandler](
                  std::optional<ChannelManagerService::ChannelList> channels, ErrorPtr cause) {
        ErrorPtr error;
        if (channels) {
          span->setStatus(kStatusOk);
        } else {
          // A cancelled call ends as cancelled, not as a back-end failure; a failure carries
          // the back-end's error, so that the host can tell an unreachable back-end from a
          // refusal.
          error = ticket->isCancellationRequested() ? Errors::createErrorOperationCanceled()
                                                    : Errors::createErrorServiceFetchingFailed(std::move(cause));
          ZTK_LOG_FAILURE(error, "{} error - {}", texts.name, describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
        }
        ZTK_LOG_INFO("Fetched {} total services", channels ? channels->size() : 0);

        Connect::ServiceList services;
        for (const auto& channel : channels.value_or(ChannelManagerService::ChannelList{})) {
          if (!channel || !channel->IsPersonalized) continue;
          const std::string name = channel->Name.value_or("(null)");
          const bool broken = ChannelStateManager::isBrokenChannel(*channel);
          switch (listing) {
            case Listing::All:
              ZTK_LOG_DEBUG("Service {} linked {} broken {} available {}", name,
                            boolText(channel->LoginInfo != nullptr), boolText(broken), boolText(channel->IsAvailable));
              break;
            case Listing::Linked:
              if (!channel->LoginInfo || !ChannelStateManager::isActiveChannel(*channel)) continue;
              ZTK_LOG_DEBUG("Linked service {} broken {} available {}", name, boolText(broken),
                            boolText(channel->IsAvailable));
              break;
            case Listing::Broken:
              if (!channel->LoginInfo || !broken) continue;
              ZTK_LOG_DEBUG("Broken service {} available {}", name, boolText(channel->IsAvailable));
              break;
          }
          services.push_back(StreamingServiceFactory::createFromChannel(*channel));
        }
        ZTK_LOG_INFO("Filtered to {} {}", services.size(), texts.noun);
        if (!error) span->addAttribute("service.count", static_cast<std::int64_t>(services.size()));
        ZTK_LOG_INFO("{} complete", texts.name);
        span->end();
        if (completionHandler) completionHandler(std::move(services), error ? error : pullError);
      });
}

void Facade::syncLinkedServicesDown(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                    ErrorHandler completionHandler) {
  ZTK_LOG_INFO("Syncing linked services down");
  auto span = services_.telemetry.createSpan("sync_linked_services_down", Json::object(), parentSpan);
  const auto since = services_.userStore.getChannelLoginInfoCacheTimestamp();
  services_.restClient.apiGetLinkedServices(
      since, std::move(ticket),
      [this, span, completionHandler](RestClient::List<ChannelLoginInfo> loginInfos, ErrorPtr error) {
        if (error) {
          ZTK_LOG_FAILURE(error, "Syncing linked services down failed - {}", describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
        } else {
          span->setStatus(loginInfos ? kStatusOk : kStatusError);
        }
        if (loginInfos) {
          ZTK_LOG_INFO("Updating {} service links", loginInfos->size());
          span->addAttribute("service.ids", joinedIDs(*loginInfos));
          span->addAttribute("service.sync.count", static_cast<std::int64_t>(loginInfos->size()));
          auto& store = services_.userStore;
          for (const auto& info : *loginInfos) {
            const std::string id = info->ID.value_or("(null)");
            ZTK_LOG_DEBUG("Updating {} service link", id);
            if (!info->IsValid && info->ID && store.hasChannelWebViewInputFieldsInfo(*info->ID)) {
              ZTK_LOG_DEBUG("Clearing autofill data for unlinked service {}", id);
              store.setChannelWebViewInputFieldsInfo(*info->ID, nullptr);
            }
            if (!store.setChannelLoginInfoFromServer(info)) {
              ZTK_LOG_DEBUG("Service link {} keeps its change not yet sent", id);
            }
          }
        }
        ZTK_LOG_INFO("Syncing linked services down complete");
        span->end();
        if (completionHandler) completionHandler(std::move(error));
      });
}

void Facade::syncLinkedServicesUp(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                  ErrorHandler completionHandler) {
  ZTK_LOG_INFO("Syncing linked services up");
  auto span = services_.telemetry.createSpan("sync_linked_services_up", Json::object(), parentSpan);
  auto& store = services_.userStore;
  std::optional<Date> timestamp;
  auto changes = store.getChannelLoginInfoCacheChangesAndClear(&timestamp);
  ZTK_LOG_INFO("Found {} linked services in need of sync", changes.size());
  span->addAttribute("service.ids", joinedIDs(changes));
  span->addAttribute("service.sync.count", static_cast<std::int64_t>(changes.size()));
  if (changes.empty()) {
    ZTK_LOG_INFO("Syncing linked services up complete");
    span->setStatus(kStatusOk);
    span->end();
    if (completionHandler) completionHandler(nullptr);
    return;
  }
  for (const auto& info : changes) ZTK_LOG_DEBUG("Syncing linked service {} up", info->ID.value_or("(null)"));
  services_.restClient.apiUpdateLinkedServices(
      changes, timestamp, std::move(ticket),
      [&store, span, changes, completionHandler](RestClient::List<ChannelLoginInfo> answer, ErrorPtr error) {
        if (error) {
          ZTK_LOG_FAILURE(error, "Syncing linked services up failed - {}", describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
          store.markMatchingChannelLoginInfoCacheEntriesAsDirty(changes);
        } else {
          span->setStatus(kStatusOk);
          if (answer) {
            store.updateChannelLoginInfoCacheTimestamps(*answer);
          } else {
            store.markMatchingChannelLoginInfoCacheEntriesAsDirty(changes);
          }
        }
        ZTK_LOG_INFO("Syncing linked services up complete");
        span->end();
        if (completionHandler) completionHandler(std::move(error));
      });
}

}  // namespace ztk::detail
