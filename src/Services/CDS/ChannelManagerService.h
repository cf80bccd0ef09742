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

// The channel catalogue and the content below its channels.
//
// The catalogue loads the channel list of every content base that the global
// configuration names, merges them into one, keeps the channels that sign in through a web
// view, attaches the login info the user store holds for each, and keeps them in a cache by
// name. The cache holds the very objects it hands out; a channel listed again is updated in
// place, so it keeps its identity, its content base and the content browsed below it.
//
// Content: a channel is the root of a tree of the content the user browsed (its personal
// folders, their children, at most one search folder). Every answer is merged into the
// tree by item name within a parent, so an item keeps its identity and its own loaded
// children across refreshes; an item's Path names the channel and the folders above it.
// When the content back-end reports an expired session (internal -1000001), the tree is
// marked expired, the way to the item is walked again (refreshing what is expired) and the
// call is made once more; a -1000001 that still reaches the caller becomes -20007. A
// -20004 marks the channel's login info failed and in need of validation, and a personal
// answer marks it validated and may bring a new cached state; both go to the user store.
// An answer that cannot be read changes neither the tree nor the login info.
//
// Main queue only: every call arrives there and every answer of the endpoint client too,
// so nothing is locked. Completions run on the main queue, exactly once; a failure shows as
// the absence of a list (the facade reports it).
class ChannelManagerService {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ChannelPtr = std::shared_ptr<Channel>;
  using ChannelList = std::vector<ChannelPtr>;
  // No list comes with the back-end's error that kept it (none when nothing failed there, as
  // with no content base at all).
  using ListCompletion = std::function<void(std::optional<ChannelList> channels, ErrorPtr error)>;
  using ItemPtr = std::shared_ptr<ContentItem>;
  using ItemList = std::vector<ItemPtr>;
  using ItemsCompletion = std::function<void(std::optional<ItemList> items, ErrorPtr error)>;
  using ItemCompletion = std::function<void(ItemPtr item, ErrorPtr error)>;
  // One entry per content base, in the order of the bases (not that of the answers, which
  // changes from run to run); none for a base that answered without a list. The error is
  // that of the first of those bases that has one, or that of the content configuration
  // when it gave no base.
  using PerBaseCompletion = std::function<void(std::vector<std::optional<ChannelList>> results, ErrorPtr error)>;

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

  // The channel's personal folders, fetched with its login info's credentials (and its
  // preferred profile), merged into the channel before its search folder.
  void getPersonal(const ChannelPtr& channel, TicketPtr ticket, ItemsCompletion completion);
  // The folder's children, merged into it; a search folder runs its search again. Without a
  // folder: none and no error, at once.
  void getFolderContent(const ChannelPtr& channel, const ItemPtr& item, TicketPtr ticket, ItemsCompletion completion);
  // The results, merged into the channel's search folder for these terms (a new one
  // replaces the previous search folder).
  void search(const ChannelPtr& channel, const std::string& searchTerms, TicketPtr ticket, ItemsCompletion completion);
  // The item's details, a new item with the item's Path; only EstimatedDuration enters the
  // tree.
  void getDetails(const ChannelPtr& channel, const ItemPtr& content, TicketPtr ticket, ItemCompletion completion);
  // Finds the item in the tree again by its Path and Name, refreshing expired folders on the
  // way; -20007 when a name is missing.
  void browse(const ChannelPtr& channel, const ItemPtr& item, TicketPtr ticket, ItemCompletion completion);
  void browse(const ChannelPtr& channel, const std::vector<std::string>& itemPath, const std::string& itemName,
              TicketPtr ticket, ItemCompletion completion);
  // Walks `itemPath` from `position` down from `children`; gives the children reached.
  void browseChildren(const ChannelPtr& channel, std::vector<std::string> itemPath, std::size_t position,
                      const ItemList& children, TicketPtr ticket, ItemsCompletion completion);
  // Marks the item and, below it, every item with loaded children as expired; an item
  // without children is left alone.
  static void markExpired(ContentItem& item);
  // The terms of a search folder's name, else the whole name.
  static std::string getSearchTermsFromContentItem(const ContentItem& item);
  // The search folder's name for these terms.
  static std::string searchFolderName(const std::string& searchTerms);
  // Takes a personal answer's cached state into the channel's login info and stores it.
  void updateAndSaveLoginInfoForResponse(const ChannelPtr& channel,
                                         const std::shared_ptr<ContentBrowseWithCredentialsResponse>& result);

  // The calls above, made once more after a session expiry (see the class comment).
  void getFolderContentAndHandleExceptions(const ChannelPtr& channel, const ItemPtr& item, TicketPtr ticket,
                                           ItemsCompletion completion);
  // Also after -20004: the personal content is fetched again first.
  void searchAndHandleExceptions(const ChannelPtr& channel, const std::string& searchTerms, TicketPtr ticket,
                                 ItemsCompletion completion);
  // Also after any error that comes without details.
  void getDetailsAndHandleExceptions(const ChannelPtr& channel, const ItemPtr& content, TicketPtr ticket,
                                     ItemCompletion completion);
  void browseAndHandleExceptions(const ChannelPtr& channel, const std::vector<std::string>& itemPath,
                                 const std::string& itemName, TicketPtr ticket, ItemCompletion completion);

  // Merges new children into `parent` by name (see the class comment) and returns the
  // merged list, which also becomes the parent's children; the parent is no longer expired.
  static ItemList mergeChildren(ContentItem& parent, const ItemList& items);

 private:
  RestClient& restClient_;
  ContentConfigService& contentConfigService_;
  UserStoreService& userStoreService_;
  // Marks the login info failed and in need of validation after a refused login.
  static void markLoginFailed(const ChannelPtr& channel);
  void storeLoginInfo(const ChannelPtr& channel);

  std::map<std::string, ChannelPtr> channelCache_;
};

}  // namespace ztk::detail
