#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/Channel.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Rest/RestClient.h"
#include "Services/Settings/UserStoreService.h"
#include "ZandrelTetherKit/CancellationTicket.h"

namespace ztk::detail {

// The channel catalogue: it loads the channel list of every content base that the global
// configuration names, merges them into one, keeps the channels that sign in through a web
// view, attaches the login info the user store holds for each, and keeps them in a cache by
// name. The cache holds the very objects it hands out; a channel listed again is updated in
// place, so it keeps its identity, its content base and the content browsed below it.
//
// Main queue only: every call arrives there and every answer of the endpoint client too,
// so nothing is locked. Completions run on the main queue, exactly once; a failure shows as
// the absence of a list (the facade reports it).
class ChannelManagerService {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ChannelPtr = std::shared_ptr<Channel>;
  using ChannelList = std::vector<ChannelPtr>;
  using ListCompletion = std::function<void(std::optional<ChannelList> channels)>;
  // One entry per content base, in the order the answers arrived; none for a base that
  // answered without a list.
  using PerBaseCompletion = std::function<void(std::vector<std::optional<ChannelList>> results)>;

  // Created once on first use, never destroyed.
  static ChannelManagerService& shared();

  ChannelManagerService(RestClient& restClient, ContentConfigService& contentConfigService,
                        UserStoreService& userStoreService);
  ChannelManagerService(const ChannelManagerService&) = delete;
  ChannelManagerService& operator=(const ChannelManagerService&) = delete;

  // Loads, merges and filters the channels, attaches their login infos and updates the
  // cache; the list holds the cached objects. No list (cache untouched) when there is no
  // content base or any base gives no list.
  void getChannelsAndLoginInfo(TicketPtr ticket, ListCompletion completion);
  // The cached channel of that name, or null.
  ChannelPtr getChannelFromCache(const std::string& name) const;
  // Empties the cache, then the user store's in-memory caches.
  void reset();

  // The merged and filtered list, before login infos and cache.
  void getChannels(TicketPtr ticket, ListCompletion completion);
  // Asks every content base at once; each returned channel gets its base as CDSUrl and an
  // empty Path.
  void getChannelsForEachCDSUrl(TicketPtr ticket, PerBaseCompletion completion);
  // One list from the per-base lists, taken in order: a channel whose ID an earlier list
  // holds replaces it at its place; any other is appended.
  static ChannelList mergeChannelLists(const std::vector<ChannelList>& lists);
  // The channels that sign in through a web view ("Optional" or "Required") and have a name
  // to be cached by, in input order.
  static ChannelList filterChannels(const ChannelList& channels);
  // Attaches the user store's copy of the channel's login info, when it has one.
  void loadStoredChannelLoginInfo(const ChannelPtr& channel);
  // Drops cached channels that are not listed, updates the listed ones in place or caches
  // them, and returns the cached objects in input order.
  ChannelList addOrUpdateCache(const ChannelList& channels);

 private:
  RestClient& restClient_;
  ContentConfigService& contentConfigService_;
  UserStoreService& userStoreService_;
  std::map<std::string, ChannelPtr> channelCache_;
};

}  // namespace ztk::detail
