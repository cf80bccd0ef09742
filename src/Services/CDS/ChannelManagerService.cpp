#include "Services/CDS/ChannelManagerService.h"

#include <algorithm>
#include <set>

#include "Model/ChannelLoginWebViewModeEnum.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

ChannelManagerService& ChannelManagerService::shared() {
  static auto* instance =
      new ChannelManagerService(RestClient::shared(), ContentConfigService::shared(), UserStoreService::shared());
  return *instance;
}

ChannelManagerService::ChannelManagerService(RestClient& restClient, ContentConfigService& contentConfigService,
                                             UserStoreService& userStoreService)
    : restClient_(restClient), contentConfigService_(contentConfigService), userStoreService_(userStoreService) {}

void ChannelManagerService::getChannelsAndLoginInfo(TicketPtr ticket, ListCompletion completion) {
  getChannels(std::move(ticket), [this, completion](std::optional<ChannelList> channels) {
    if (channels) {
      for (const auto& channel : *channels) loadStoredChannelLoginInfo(channel);
      channels = addOrUpdateCache(*channels);
    }
    if (completion) completion(std::move(channels));
  });
}

ChannelManagerService::ChannelPtr ChannelManagerService::getChannelFromCache(const std::string& name) const {
  auto it = channelCache_.find(name);
  return it == channelCache_.end() ? nullptr : it->second;
}

void ChannelManagerService::reset() {
  channelCache_.clear();
  userStoreService_.resetCache();
}

void ChannelManagerService::getChannels(TicketPtr ticket, ListCompletion completion) {
  getChannelsForEachCDSUrl(std::move(ticket), [completion](std::vector<std::optional<ChannelList>> results) {
    if (!completion) return;
    if (results.empty()) {
      completion(std::nullopt);
      return;
    }
    if (std::any_of(results.begin(), results.end(), [](const auto& result) { return !result.has_value(); })) {
      ZTK_LOG_WARN("One or more channel lists are nil");
      completion(std::nullopt);
      return;
    }
    std::vector<ChannelList> lists;
    lists.reserve(results.size());
    for (auto& result : results) lists.push_back(std::move(*result));
    ChannelList merged = mergeChannelLists(lists);
    completion(filterChannels(merged));
  });
}

void ChannelManagerService::getChannelsForEachCDSUrl(TicketPtr ticket, PerBaseCompletion completion) {
  contentConfigService_.getCDSUrls(
      ticket, [this, ticket, completion](std::optional<std::vector<std::string>> urls, ErrorPtr) {
        const std::vector<std::string> bases = urls.value_or(std::vector<std::string>{});
        if (bases.empty()) {
          if (completion) completion({});
          return;
        }
        struct Gathering {
          std::size_t outstanding;
          std::vector<std::optional<ChannelList>> results;
        };
        auto gathering = std::make_shared<Gathering>(Gathering{bases.size(), {}});
        for (const auto& base : bases) {
          restClient_.contentGetChannels(base, ticket,
                                         [gathering, base, completion](RestClient::List<Channel> channels, ErrorPtr) {
                                           if (channels) {
                                             for (const auto& channel : *channels) {
                                               channel->CDSUrl = base;
                                               channel->Path.clear();
                                             }
                                           }
                                           gathering->results.push_back(std::move(channels));
                                           if (--gathering->outstanding == 0 && completion)
                                             completion(std::move(gathering->results));
                                         });
        }
      });
}

ChannelManagerService::ChannelList ChannelManagerService::mergeChannelLists(const std::vector<ChannelList>& lists) {
  // A channel listed by several bases appears once, at its first place, with the fields of
  // the list that came last.
  ChannelList merged;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const auto& channel : lists[i]) {
      auto same = merged.end();
      if (i > 0 && channel->ID) {
        same = std::find_if(merged.begin(), merged.end(), [&](const ChannelPtr& m) { return m->ID == channel->ID; });
      }
      if (same != merged.end()) {
        *same = channel;
      } else {
        merged.push_back(channel);
      }
    }
  }
  return merged;
}

ChannelManagerService::ChannelList ChannelManagerService::filterChannels(const ChannelList& channels) {
  using Mode = ChannelLoginWebViewModeEnum::Value;
  ChannelList kept;
  for (const auto& channel : channels) {
    if (!channel->LoginMetadata) continue;
    const auto mode = channel->LoginMetadata->WebViewMode;
    if (mode != static_cast<std::int64_t>(Mode::Optional) && mode != static_cast<std::int64_t>(Mode::Required)) {
      continue;
    }
    // The cache, and every road that starts from a service, finds a channel by its name.
    if (!channel->Name || channel->Name->empty()) {
      ZTK_LOG_WARN("Channel {} has no name", channel->ID.value_or("(null)"));
      continue;
    }
    kept.push_back(channel);
  }
  return kept;
}

void ChannelManagerService::loadStoredChannelLoginInfo(const ChannelPtr& channel) {
  if (!channel->ID) return;
  if (auto info = userStoreService_.getChannelLoginInfo(*channel->ID)) channel->LoginInfo = std::move(info);
}

ChannelManagerService::ChannelList ChannelManagerService::addOrUpdateCache(const ChannelList& channels) {
  std::set<std::string> names;
  for (const auto& channel : channels) names.insert(channel->Name.value_or(""));
  std::erase_if(channelCache_, [&](const auto& entry) { return !names.contains(entry.first); });
  ChannelList used;
  used.reserve(channels.size());
  for (const auto& channel : channels) {
    const std::string name = channel->Name.value_or("");
    auto& cached = channelCache_[name];
    if (cached) {
      cached->updateFromChannel(*channel);
    } else {
      cached = channel;
    }
    used.push_back(cached);
  }
  return used;
}

}  // namespace ztk::detail
