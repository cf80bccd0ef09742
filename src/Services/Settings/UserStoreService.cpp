#include "Services/Settings/UserStoreService.h"

#include <exception>
#include <stdexcept>

#include "Common/JsonConvert.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/Keychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Platform/Store/UnownedState.h"

namespace ztk::detail {
namespace {

// The earliest date the platform's dates know, before the records' no-date value, so
// that a login info still holding the no-date value counts as a timestamp.
constexpr Date DistantPast{std::chrono::seconds{-63114076800}};

std::string inputFieldsKey(const std::string& channelID) { return UserStoreService::InputFieldsKeyPrefix + channelID; }

}  // namespace

UserStoreService& UserStoreService::shared() {
  static UserStoreService service(UserStorePlatformService::shared(), [] {
    platform::removeUnownedState(
        platform::UnownedStateLocations::defaults(),
        std::dynamic_pointer_cast<platform::SecretServiceKeychain>(platform::defaultKeychain()) != nullptr);
  });
  return service;
}

UserStoreService::UserStoreService(UserStorePlatformService& platformService, RemoveUnownedState removeUnownedState)
    : userStorePlatformService_(platformService), removeUnownedState_(std::move(removeUnownedState)) {}

std::string UserStoreService::getUniqueDeviceID() {
  try {
    return userStorePlatformService_.getUniqueDeviceID(DeviceInfoServiceID);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("getUniqueDeviceID exception - {}", e.what());
    return "";
  }
}

ChannelLoginInfoCacheEntry& UserStoreService::entryLocked(const std::string& channelID) {
  return loginInfoCache_[channelID];  // a missing entry is created empty and clean
}

std::shared_ptr<ChannelLoginInfo> UserStoreService::getChannelLoginInfo(const std::string& channelID) {
  std::lock_guard guard(cacheLock_);
  try {
    auto& entry = entryLocked(channelID);
    if (!entry.loginInfo) return nullptr;
    auto copy = entry.loginInfo->copy();
    copy->LoginPerformed = false;
    return copy;
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("getChannelLoginInfo exception - {}", e.what());
    return nullptr;
  }
}

bool UserStoreService::setChannelLoginInfo(const std::string& channelID, const std::string& /*channelName*/,
                                           bool hasCredentials, const std::shared_ptr<ChannelLoginInfo>& loginInfo,
                                           bool loginPerformed) {
  std::lock_guard guard(cacheLock_);
  try {
    if (!loginInfo) throw std::invalid_argument("no login info to store");
    auto& entry = entryLocked(channelID);
    loginInfo->IsValid = hasCredentials;
    auto copy = loginInfo->copy();
    copy->LoginPerformed = loginPerformed || (entry.loginInfo && entry.loginInfo->LoginPerformed);
    entry.isDirty = !copy->isEqualToChannelLoginInfo(entry.loginInfo);
    entry.loginInfo = std::move(copy);
    return true;
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("setChannelLoginInfo exception - {}", e.what());
    return false;
  }
}

bool UserStoreService::setChannelLoginInfoFromServer(const std::shared_ptr<ChannelLoginInfo>& loginInfo) {
  std::lock_guard guard(cacheLock_);
  try {
    if (!loginInfo || !loginInfo->ID) throw std::invalid_argument("login info without ID");
    auto& entry = entryLocked(*loginInfo->ID);
    // A change made here and not yet sent is newer than what the back-end knows; replacing
    // it would lose it.
    if (entry.isDirty && entry.loginInfo) return false;
    auto copy = loginInfo->copy();
    copy->LoginPerformed = false;
    entry.loginInfo = std::move(copy);
    entry.isDirty = false;
    return true;
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("setChannelLoginInfoFromServer exception - {}", e.what());
    return false;
  }
}

std::optional<Date> UserStoreService::timestampLocked() const {
  Date newest = DistantPast;
  for (const auto& [id, entry] : loginInfoCache_) {
    if (entry.loginInfo && entry.loginInfo->Updated && *entry.loginInfo->Updated > newest) {
      newest = *entry.loginInfo->Updated;
    }
  }
  return newest > DistantPast ? std::optional(newest) : std::nullopt;
}

std::optional<Date> UserStoreService::getChannelLoginInfoCacheTimestamp() {
  std::lock_guard guard(cacheLock_);
  return timestampLocked();
}

std::vector<std::shared_ptr<ChannelLoginInfo>> UserStoreService::getChannelLoginInfoCacheChangesAndClear(
    std::optional<Date>* timestamp) {
  std::lock_guard guard(cacheLock_);
  std::vector<std::shared_ptr<ChannelLoginInfo>> changes;
  for (auto& [id, entry] : loginInfoCache_) {
    if (!entry.isDirty) continue;
    entry.isDirty = false;
    if (entry.loginInfo) changes.push_back(entry.loginInfo);
  }
  if (timestamp) *timestamp = timestampLocked();
  return changes;
}

void UserStoreService::updateChannelLoginInfoCacheTimestamps(
    const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos) {
  std::lock_guard guard(cacheLock_);
  for (const auto& loginInfo : loginInfos) {
    if (!loginInfo || !loginInfo->ID) continue;
    auto it = loginInfoCache_.find(*loginInfo->ID);
    if (it == loginInfoCache_.end() || !it->second.loginInfo) continue;
    it->second.loginInfo->LoginPerformed = false;
    it->second.loginInfo->Updated = loginInfo->Updated;
  }
}

std::map<std::string, std::shared_ptr<ChannelLoginInfo>> UserStoreService::getChannelLoginInfoCacheChanges() {
  std::lock_guard guard(cacheLock_);
  std::map<std::string, std::shared_ptr<ChannelLoginInfo>> changes;
  for (const auto& [id, entry] : loginInfoCache_) {
    if (entry.isDirty && entry.loginInfo) changes.emplace(id, entry.loginInfo->copy());
  }
  return changes;
}

void UserStoreService::restoreChannelLoginInfoCacheChanges(
    const std::map<std::string, std::shared_ptr<ChannelLoginInfo>>& changes) {
  std::lock_guard guard(cacheLock_);
  for (const auto& [id, loginInfo] : changes) {
    if (!loginInfo) continue;
    auto& entry = entryLocked(id);
    entry.loginInfo = loginInfo->copy();
    entry.isDirty = true;
  }
}

void UserStoreService::markMatchingChannelLoginInfoCacheEntriesAsDirty(
    const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos) {
  std::lock_guard guard(cacheLock_);
  for (const auto& loginInfo : loginInfos) {
    if (!loginInfo || !loginInfo->ID) continue;
    if (auto it = loginInfoCache_.find(*loginInfo->ID); it != loginInfoCache_.end()) it->second.isDirty = true;
  }
}

std::shared_ptr<WebViewInputElementsData> UserStoreService::getChannelWebViewInputFieldsInfo(
    const std::string& channelID) {
  try {
    auto text = userStorePlatformService_.getServiceSetting(StorageScope, SharedServiceID, inputFieldsKey(channelID));
    if (!text || text->empty()) return nullptr;
    auto value = JsonConvert::deserializeFromString(Json(*text));
    if (!value || !value->is_object()) return nullptr;
    return WebViewInputElementsData::loadFromDictionary(*value);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("getChannelWebViewInputFieldsInfo exception - {}", e.what());
    return nullptr;
  }
}

void UserStoreService::setChannelWebViewInputFieldsInfo(
    const std::string& channelID, const std::shared_ptr<WebViewInputElementsData>& inputElements) {
  try {
    std::optional<std::string> text;
    if (inputElements) {
      text = JsonConvert::serializeToString(inputElements->toDictionary());
      if (!text) throw std::invalid_argument("form fields that are not valid UTF-8");
    }
    // No form fields remove the setting, so that nothing of them stays behind.
    userStorePlatformService_.setServiceSetting(StorageScope, SharedServiceID, inputFieldsKey(channelID), text);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("setChannelWebViewInputFieldsInfo exception - {}", e.what());
  }
}

bool UserStoreService::hasChannelWebViewInputFieldsInfo(const std::string& channelID) {
  try {
    // Any setting under the key counts, also one that no longer reads as form fields, so
    // that forgetting the channel's fields removes it as well.
    return userStorePlatformService_.hasServiceSetting(StorageScope, SharedServiceID, inputFieldsKey(channelID));
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("hasChannelWebViewInputFieldsInfo exception - {}", e.what());
    return false;
  }
}

void UserStoreService::resetCache() {
  std::lock_guard guard(cacheLock_);
  loginInfoCache_.clear();
}

void UserStoreService::reset() {
  try {
    resetCache();
    userStorePlatformService_.deleteServiceSettingsAndTagKey(StorageScope, SharedServiceID);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("reset exception - {}", e.what());
  }
  // Also when the application's own settings could not be deleted: what no application owns
  // is the user's remembered sign-ins of before, which nothing else would ever remove.
  if (!removeUnownedState_) return;
  try {
    removeUnownedState_();
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("reset exception - {}", e.what());
  }
}

}  // namespace ztk::detail
