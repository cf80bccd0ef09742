#include "Services/CDS/ChannelManagerService.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "Common/Errors.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelLoginWebViewModeEnum.h"
#include "Model/ContentTypeEnum.h"
#include "Platform/Log/Log.h"
#include "ZandrelTetherKit/Errors.h"

namespace ztk::detail {

namespace {

constexpr const char* kSearchFolderPrefix = "Search results for \"";
constexpr char kQuotationMark = '"';

void logError(const ErrorPtr& error) {
  ZTK_LOG_FAILURE(error, "error - {}", error ? error->localizedDescription() : "(null)");
}

bool isSessionExpired(const ErrorPtr& error) { return Errors::isInternalError(error, InternalErrorCodeSessionExpired); }

// What reaches a caller: a session that is still expired after the retry is content that
// cannot be found.
ErrorPtr publicError(ErrorPtr error) {
  return isSessionExpired(error) ? Errors::createErrorServiceContentNotFound() : std::move(error);
}

ChannelManagerService::ItemPtr childNamed(const ChannelManagerService::ItemList& children, const std::string& name) {
  auto it = std::find_if(children.begin(), children.end(), [&](const auto& child) { return child->Name == name; });
  return it == children.end() ? nullptr : *it;
}

// The first place of each key among places given in order, for the merges, which look up
// as many keys as they hold: open addressing with linear probing over a table of a power of
// two slots of 8 bytes, at most two-thirds full, so that neither a lookup nor an entry
// allocates and the table stays small enough for the caches. The keys stay with the caller:
// `keyAt(place)` gives the key of a place, read only when the hashes agree.
template <class KeyAt>
class FirstPlaceIndex {
 public:
  FirstPlaceIndex(std::size_t expected, KeyAt keyAt) : keyAt_(std::move(keyAt)) {
    if (expected >= kNoPlace) throw std::length_error("too many places to index");
    slots_.resize(std::bit_ceil(std::max<std::size_t>(16, expected + expected / 2 + 1)));
  }

  static std::uint32_t hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  // Calls `visit(i, key, hash)` for i from 0 to n - 1 with the key that `keyOf(i)` points to
  // (null: none, visited with no key) and its hash, having begun to load the slots of the keys
  // a few places ahead, so that their lookups do not wait for memory.
  template <class KeyOf, class Visit>
  void walk(std::size_t n, KeyOf keyOf, Visit visit) const {
    constexpr std::size_t ahead = 8;
    std::array<std::uint32_t, ahead> hashes{};
    auto load = [&](std::size_t i) {
      if (const std::string* key = keyOf(i)) {
        hashes[i % ahead] = hashOf(*key);
        __builtin_prefetch(&slots_[hashes[i % ahead] & (slots_.size() - 1)]);
      }
    };
    for (std::size_t i = 0; i < std::min(n, ahead); ++i) load(i);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string* key = keyOf(i);
      const std::uint32_t hash = hashes[i % ahead];
      if (i + ahead < n) load(i + ahead);
      visit(i, key, hash);
    }
  }

  // The place recorded for the key; none when there is none, and then `place` is recorded
  // for it.
  std::optional<std::size_t> findOrAdd(std::string_view key, std::uint32_t hash, std::size_t place) {
    if (3 * (count_ + 1) > 2 * slots_.size()) grow();
    Slot& slot = slots_[probe(key, hash)];
    if (slot.placePlusOne != 0) return slot.placePlusOne - 1;
    slot = {hash, static_cast<std::uint32_t>(place + 1)};
    ++count_;
    return std::nullopt;
  }
  // The place recorded for the key, or none.
  std::optional<std::size_t> find(std::string_view key, std::uint32_t hash) const {
    const Slot& slot = slots_[probe(key, hash)];
    return slot.placePlusOne != 0 ? std::optional<std::size_t>(slot.placePlusOne - 1) : std::nullopt;
  }

 private:
  static constexpr std::size_t kNoPlace = 0xFFFFFFFF;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t placePlusOne = 0;  // 0: empty
  };

  // The slot of the key, or the empty slot where it would go.
  std::size_t probe(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].placePlusOne != 0 && (slots_[i].hash != hash || keyAt_(slots_[i].placePlusOne - 1) != key)) {
      i = (i + 1) & mask;
    }
    return i;
  }
  void grow() {
    if (slots_.size() >= kNoPlace) throw std::length_error("too many places to index");
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.placePlusOne == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].placePlusOne != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  KeyAt keyAt_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// A name as it may be logged: a search folder's name holds the user's search phrase, which
// stays on the device.
std::string shown(const std::string& name) {
  const std::string_view prefix = kSearchFolderPrefix;
  const bool search = name.size() > prefix.size() && name.starts_with(prefix) && name.back() == kQuotationMark;
  return search ? std::string("Search results") : name;
}

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? separator : "") + shown(names[i]);
  return text;
}

}  // namespace

ChannelManagerService& ChannelManagerService::shared() {
  static auto* instance =
      new ChannelManagerService(RestClient::shared(), ContentConfigService::shared(), UserStoreService::shared());
  return *instance;
}

ChannelManagerService::ChannelManagerService(RestClient& restClient, ContentConfigService& contentConfigService,
                                             UserStoreService& userStoreService)
    : restClient_(restClient), contentConfigService_(contentConfigService), userStoreService_(userStoreService) {}

void ChannelManagerService::getChannelsAndLoginInfo(TicketPtr ticket, ListCompletion completion) {
  getChannels(std::move(ticket), [this, completion](std::optional<ChannelList> channels, ErrorPtr error) {
    if (channels) {
      for (const auto& channel : *channels) loadStoredChannelLoginInfo(channel);
      channels = addOrUpdateCache(*channels);
    }
    if (completion) completion(std::move(channels), std::move(error));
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
  getChannelsForEachCDSUrl(
      std::move(ticket), [completion](std::vector<std::optional<ChannelList>> results, ErrorPtr error) {
        if (!completion) return;
        if (results.empty()) {
          completion(std::nullopt, std::move(error));
          return;
        }
        if (std::any_of(results.begin(), results.end(), [](const auto& result) { return !result.has_value(); })) {
          ZTK_LOG_WARN("One or more channel lists are nil");
          completion(std::nullopt, std::move(error));
          return;
        }
        std::vector<ChannelList> lists;
        lists.reserve(results.size());
        for (auto& result : results) lists.push_back(std::move(*result));
        ChannelList merged = mergeChannelLists(lists);
        completion(filterChannels(merged), nullptr);
      });
}

void ChannelManagerService::getChannelsForEachCDSUrl(TicketPtr ticket, PerBaseCompletion completion) {
  contentConfigService_.getCDSUrls(
      ticket, [this, ticket, completion](std::optional<std::vector<std::string>> urls, ErrorPtr configError) {
        const std::vector<std::string> bases = urls.value_or(std::vector<std::string>{});
        if (bases.empty()) {
          if (completion) completion({}, std::move(configError));
          return;
        }
        // Each answer takes its base's place, whichever arrives first: the merged listing,
        // and so the services the host lists, keep the order of the configuration's bases
        // from run to run.
        struct Gathering {
          std::size_t outstanding;
          std::vector<std::optional<ChannelList>> results;
          ErrorPtr firstError;  // of the first base, in their order, that gave no list with an error
          std::size_t firstErrorPlace;
        };
        auto gathering = std::make_shared<Gathering>(Gathering{bases.size(), {}, nullptr, bases.size()});
        gathering->results.resize(bases.size());
        for (std::size_t place = 0; place < bases.size(); ++place) {
          const std::string& base = bases[place];
          restClient_.contentGetChannels(
              base, ticket, [gathering, base, place, completion](RestClient::List<Channel> channels, ErrorPtr error) {
                if (channels) {
                  for (const auto& channel : *channels) {
                    channel->CDSUrl = base;
                    channel->Path.clear();
                  }
                } else if (error && place < gathering->firstErrorPlace) {
                  gathering->firstError = std::move(error);
                  gathering->firstErrorPlace = place;
                }
                gathering->results[place] = std::move(channels);
                if (--gathering->outstanding == 0 && completion)
                  completion(std::move(gathering->results), std::move(gathering->firstError));
              });
        }
      });
}

ChannelManagerService::ChannelList ChannelManagerService::mergeChannelLists(const std::vector<ChannelList>& lists) {
  // A channel listed by several bases appears once, at its first place, with the fields of
  // the list that came last. The first list is taken as it is; after it, a channel whose ID
  // is already merged replaces the first channel of that ID, found through the index of
  // first places (a replacement keeps the ID of its place, so the index stays true).
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  ChannelList merged;
  merged.reserve(total);
  FirstPlaceIndex firstPlace(total, [&merged](std::size_t place) -> std::string_view { return *merged[place]->ID; });
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto& list = lists[i];
    firstPlace.walk(
        list.size(), [&list](std::size_t j) { return list[j]->ID ? &*list[j]->ID : nullptr; },
        [&](std::size_t j, const std::string* id, std::uint32_t hash) {
          if (id) {
            const auto same = firstPlace.findOrAdd(*id, hash, merged.size());
            if (same && i > 0) {
              merged[*same] = list[j];
              return;
            }
          }
          merged.push_back(list[j]);
        });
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

// Content.

ChannelManagerService::ItemList ChannelManagerService::mergeChildren(ContentItem& parent, const ItemList& items) {
  std::vector<std::string> path = parent.Path;
  path.push_back(parent.Name.value_or(""));
  // The first current child of each name, as a match looks for it. The children do not
  // change until the merge is over (a match takes over the fields of an item of its own
  // name), so several new items of one name all find that one.
  const ItemList& children = parent.Children;
  FirstPlaceIndex firstNamed(children.size(),
                             [&children](std::size_t place) -> std::string_view { return *children[place]->Name; });
  auto nameOf = [](const ItemList& list) {
    return [&list](std::size_t i) { return list[i]->Name ? &*list[i]->Name : nullptr; };
  };
  firstNamed.walk(children.size(), nameOf(children),
                  [&](std::size_t place, const std::string* name, std::uint32_t hash) {
                    if (name) firstNamed.findOrAdd(*name, hash, place);
                  });
  ItemList merged;
  merged.reserve(items.size());
  firstNamed.walk(items.size(), nameOf(items), [&](std::size_t k, const std::string* name, std::uint32_t hash) {
    const auto& item = items[k];
    item->Path = path;
    const auto place = name ? firstNamed.find(*name, hash) : std::nullopt;
    if (place) {
      children[*place]->updateFromContentItem(*item);
      merged.push_back(children[*place]);
    } else {
      merged.push_back(item);
    }
  });
  parent.Children = merged;
  parent.Expired = false;
  return merged;
}

void ChannelManagerService::markLoginFailed(const ChannelPtr& channel) {
  if (!channel->LoginInfo) return;
  channel->LoginInfo->ValidationSuccessful = false;
  channel->LoginInfo->RequiresValidation = true;
}

void ChannelManagerService::storeLoginInfo(const ChannelPtr& channel) {
  const auto& info = channel->LoginInfo;
  if (!info) return;
  userStoreService_.setChannelLoginInfo(channel->ID.value_or(""), channel->Name.value_or(""), info->IsValid, info,
                                        false);
}

void ChannelManagerService::updateAndSaveLoginInfoForResponse(
    const ChannelPtr& channel, const std::shared_ptr<ContentBrowseWithCredentialsResponse>& result) {
  const auto& info = channel->LoginInfo;
  if (!info) return;
  if (result && result->CredentialsCachedState) {
    info->CachedState = result->CredentialsCachedState;
    info->CachedStateVersion = result->CredentialsCachedStateVersion;
  }
  storeLoginInfo(channel);
}

void ChannelManagerService::getPersonal(const ChannelPtr& channel, TicketPtr ticket, ItemsCompletion completion) {
  const auto& info = channel->LoginInfo;
  const std::optional<std::string> profileID =
      info && info->PreferredProfile ? info->PreferredProfile->ID : std::optional<std::string>();
  restClient_.contentGetPersonalWithCredentials(
      channel->CDSUrl.value_or(""), channel->ID.value_or(""), profileID, info, std::move(ticket),
      [this, channel, completion](std::shared_ptr<ContentBrowseWithCredentialsResponse> answer, ErrorPtr error) {
        std::optional<ItemList> result;
        if (error) {
          logError(error);
          if (Errors::isError(error, ErrorCodeServiceLoginFailed)) markLoginFailed(channel);
        } else if (!answer) {
          // An answer that cannot be read proves nothing about the login and holds no content.
          if (completion) completion(std::nullopt, nullptr);
          return;
        } else {
          if (channel->LoginInfo) {
            channel->LoginInfo->ValidationSuccessful = true;
            channel->LoginInfo->RequiresValidation = false;
          }
          ItemList searchFolders;
          for (const auto& child : channel->Children) {
            if (child->IsFromSearch) searchFolders.push_back(child);
          }
          result = mergeChildren(*channel, answer->ContentItems);
          channel->Children.insert(channel->Children.end(), searchFolders.begin(), searchFolders.end());
        }
        updateAndSaveLoginInfoForResponse(channel, answer);
        if (completion) completion(std::move(result), std::move(error));
      });
}

void ChannelManagerService::getFolderContent(const ChannelPtr& channel, const ItemPtr& item, TicketPtr ticket,
                                             ItemsCompletion completion) {
  if (!item) {
    if (completion) completion(std::nullopt, nullptr);
    return;
  }
  auto handle = [this, channel, item, completion](std::optional<ItemList> list, ErrorPtr error) {
    if (error) {
      logError(error);
      if (Errors::isError(error, ErrorCodeServiceLoginFailed) && channel->LoginInfo) {
        markLoginFailed(channel);
        storeLoginInfo(channel);
      }
    }
    std::optional<ItemList> result;
    if (list) result = mergeChildren(*item, *list);
    if (completion) completion(std::move(result), std::move(error));
  };
  if (item->IsFromSearch) {
    search(channel, getSearchTermsFromContentItem(*item), std::move(ticket), std::move(handle));
  } else {
    restClient_.contentGetChildren(channel->CDSUrl.value_or(""), item->ID.value_or(""), std::move(ticket),
                                   std::move(handle));
  }
}

std::string ChannelManagerService::searchFolderName(const std::string& searchTerms) {
  return kSearchFolderPrefix + searchTerms + kQuotationMark;
}

std::string ChannelManagerService::getSearchTermsFromContentItem(const ContentItem& item) {
  const std::string name = item.Name.value_or("");
  const std::string_view prefix = kSearchFolderPrefix;
  // The closing mark must follow the prefix's own.
  if (name.size() > prefix.size() && name.starts_with(prefix) && name.back() == kQuotationMark) {
    return name.substr(prefix.size(), name.size() - prefix.size() - 1);
  }
  return name;
}

void ChannelManagerService::search(const ChannelPtr& channel, const std::string& searchTerms, TicketPtr ticket,
                                   ItemsCompletion completion) {
  restClient_.contentSearch(channel->CDSUrl.value_or(""), channel->ID.value_or(""), searchTerms, std::move(ticket),
                            [channel, searchTerms, completion](std::shared_ptr<SearchResults> answer, ErrorPtr error) {
                              if (error) {
                                if (completion) completion(std::nullopt, error);
                                logError(error);
                                return;
                              }
                              if (!answer) {
                                // Nothing readable came: the previous search folder stays.
                                if (completion) completion(std::nullopt, nullptr);
                                return;
                              }
                              const std::string name = searchFolderName(searchTerms);
                              ItemPtr folder;
                              for (const auto& child : channel->Children) {
                                if (child->IsFromSearch && child->Name == name) {
                                  folder = child;
                                  break;
                                }
                              }
                              if (!folder) {
                                folder = std::make_shared<ContentItem>();
                                folder->Type = static_cast<std::int64_t>(ContentTypeEnum::Value::Folder);
                                folder->Name = name;
                                folder->Title = name;
                                folder->ID = answer->ID && !answer->ID->empty() ? *answer->ID : searchTerms;
                                folder->IsFromSearch = true;
                                folder->Path = channel->Path;
                                folder->Path.push_back(channel->Name.value_or(""));
                                std::erase_if(channel->Children,
                                              [](const ItemPtr& child) { return child->IsFromSearch; });
                                channel->Children.push_back(folder);
                              }
                              auto merged = mergeChildren(*folder, answer->Results);
                              if (completion) completion(std::move(merged), nullptr);
                            });
}

void ChannelManagerService::getDetails(const ChannelPtr& channel, const ItemPtr& content, TicketPtr ticket,
                                       ItemCompletion completion) {
  if (!content) {
    if (completion) completion(nullptr, Errors::createErrorInvalidArgument("content"));
    return;
  }
  restClient_.contentGetDetails(channel->CDSUrl.value_or(""), content->ID.value_or(""), std::move(ticket),
                                [content, completion](ItemPtr details, ErrorPtr error) {
                                  if (details) {
                                    details->Path = content->Path;
                                    content->EstimatedDuration = details->EstimatedDuration;
                                  }
                                  if (completion) completion(std::move(details), std::move(error));
                                });
}

void ChannelManagerService::markExpired(ContentItem& item) {
  if (item.Children.empty()) return;
  item.Expired = true;
  for (const auto& child : item.Children) markExpired(*child);
}

void ChannelManagerService::browse(const ChannelPtr& channel, const ItemPtr& item, TicketPtr ticket,
                                   ItemCompletion completion) {
  if (!item) {
    if (completion) completion(nullptr, Errors::createErrorInvalidArgument("item"));
    return;
  }
  browse(channel, item->Path, item->Name.value_or(""), std::move(ticket), std::move(completion));
}

void ChannelManagerService::browse(const ChannelPtr& channel, const std::vector<std::string>& itemPath,
                                   const std::string& itemName, TicketPtr ticket, ItemCompletion completion) {
  ZTK_LOG_INFO("Browsing {} -> {}", joined(itemPath, " -> "), shown(itemName));
  auto walk = [this, channel, itemPath, itemName, ticket, completion] {
    // The path's first name is the channel's own.
    browseChildren(channel, itemPath, 1, channel->Children, ticket,
                   [itemName, completion](std::optional<ItemList> children, ErrorPtr error) {
                     if (!children) {
                       if (completion) completion(nullptr, std::move(error));
                       return;
                     }
                     if (auto target = childNamed(*children, itemName)) {
                       ZTK_LOG_INFO("Found target {}", shown(itemName));
                       if (completion) completion(std::move(target), nullptr);
                       return;
                     }
                     ZTK_LOG_WARN("Unable to find target {}", shown(itemName));
                     if (completion) completion(nullptr, Errors::createErrorServiceContentNotFound());
                   });
  };
  if (!channel->Expired) {
    walk();
    return;
  }
  ZTK_LOG_INFO("Refreshing channel {}", channel->Name.value_or(""));
  getPersonal(channel, ticket, [walk, completion](std::optional<ItemList>, ErrorPtr error) {
    if (error) {
      if (completion) completion(nullptr, std::move(error));
      return;
    }
    walk();
  });
}

void ChannelManagerService::browseChildren(const ChannelPtr& channel, std::vector<std::string> itemPath,
                                           std::size_t position, const ItemList& children, TicketPtr ticket,
                                           ItemsCompletion completion) {
  if (position >= itemPath.size()) {
    if (completion) completion(children, nullptr);
    return;
  }
  const std::string name = itemPath[position];
  auto folder = childNamed(children, name);
  if (!folder) {
    ZTK_LOG_WARN("Unable to find {}", shown(name));
    if (completion) completion(std::nullopt, Errors::createErrorServiceContentNotFound());
    return;
  }
  ZTK_LOG_INFO("Found folder {}", shown(name));
  if (!folder->Expired) {
    browseChildren(channel, std::move(itemPath), position + 1, folder->Children, std::move(ticket),
                   std::move(completion));
    return;
  }
  ZTK_LOG_INFO("Refreshing folder {}", shown(name));
  getFolderContent(channel, folder, ticket,
                   [this, channel, itemPath, position, folder, ticket, completion, name](
                       std::optional<ItemList> refreshed, ErrorPtr error) mutable {
                     if (refreshed && !refreshed->empty() && !error) {
                       browseChildren(channel, std::move(itemPath), position + 1, folder->Children, ticket,
                                      std::move(completion));
                       return;
                     }
                     ZTK_LOG_WARN("Refresh failed for folder {}", shown(name));
                     if (completion)
                       completion(std::nullopt, error ? error : Errors::createErrorServiceContentNotFound());
                   });
}

// Retries after a session expiry.

void ChannelManagerService::getFolderContentAndHandleExceptions(const ChannelPtr& channel, const ItemPtr& item,
                                                                TicketPtr ticket, ItemsCompletion completion) {
  getFolderContent(
      channel, item, ticket, [this, channel, item, ticket, completion](std::optional<ItemList> result, ErrorPtr error) {
        if (error) logError(error);
        if (!isSessionExpired(error)) {
          if (completion) completion(std::move(result), std::move(error));
          return;
        }
        markExpired(*channel);
        browse(channel, item, ticket, [this, channel, item, ticket, completion, result](ItemPtr, ErrorPtr walkError) {
          if (walkError) {
            if (completion) completion(result, publicError(walkError));
            return;
          }
          getFolderContent(channel, item, ticket, [completion](std::optional<ItemList> retried, ErrorPtr retryError) {
            if (completion) completion(std::move(retried), publicError(std::move(retryError)));
          });
        });
      });
}

void ChannelManagerService::searchAndHandleExceptions(const ChannelPtr& channel, const std::string& searchTerms,
                                                      TicketPtr ticket, ItemsCompletion completion) {
  search(
      channel, searchTerms, ticket,
      [this, channel, searchTerms, ticket, completion](std::optional<ItemList> result, ErrorPtr error) {
        if (error) logError(error);
        if (!isSessionExpired(error) && !Errors::isError(error, ErrorCodeServiceLoginFailed)) {
          if (completion) completion(std::move(result), std::move(error));
          return;
        }
        markExpired(*channel);
        getPersonal(
            channel, ticket,
            [this, channel, searchTerms, ticket, completion, result](std::optional<ItemList>, ErrorPtr personalError) {
              if (personalError) {
                if (completion) completion(result, publicError(personalError));
                return;
              }
              search(channel, searchTerms, ticket, [completion](std::optional<ItemList> retried, ErrorPtr retryError) {
                if (completion) completion(std::move(retried), publicError(std::move(retryError)));
              });
            });
      });
}

void ChannelManagerService::getDetailsAndHandleExceptions(const ChannelPtr& channel, const ItemPtr& content,
                                                          TicketPtr ticket, ItemCompletion completion) {
  getDetails(channel, content, ticket, [this, channel, content, ticket, completion](ItemPtr result, ErrorPtr error) {
    if (error) logError(error);
    if (!error || !content) {
      if (completion) completion(std::move(result), std::move(error));
      return;
    }
    // Any failure without details qualifies, a session expiry among them.
    markExpired(*content);
    browse(channel, content, ticket, [this, channel, content, ticket, completion, result](ItemPtr, ErrorPtr walkError) {
      if (walkError) {
        if (completion) completion(result, publicError(walkError));
        return;
      }
      getDetails(channel, content, ticket, [completion](ItemPtr retried, ErrorPtr retryError) {
        if (completion) completion(std::move(retried), publicError(std::move(retryError)));
      });
    });
  });
}

void ChannelManagerService::browseAndHandleExceptions(const ChannelPtr& channel,
                                                      const std::vector<std::string>& itemPath,
                                                      const std::string& itemName, TicketPtr ticket,
                                                      ItemCompletion completion) {
  browse(channel, itemPath, itemName, ticket,
         [this, channel, itemPath, itemName, ticket, completion](ItemPtr result, ErrorPtr error) {
           if (error) logError(error);
           if (!isSessionExpired(error)) {
             if (completion) completion(std::move(result), std::move(error));
             return;
           }
           markExpired(*channel);
           browse(channel, itemPath, itemName, ticket, [completion](ItemPtr retried, ErrorPtr retryError) {
             if (completion) completion(std::move(retried), publicError(std::move(retryError)));
           });
         });
}

}  // namespace ztk::detail
