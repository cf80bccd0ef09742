#include "Services/Settings/UserStorePlatformService.h"

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <set>

#include "Common/JsonConvert.h"
#include "Platform/Log/Log.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {
namespace {

using platform::KeychainAccessible;
using platform::KeychainBytes;
using platform::KeychainItem;
using platform::KeychainMatchLimit;
using platform::KeychainQuery;
using platform::KeychainStatus;

constexpr const char* NoSyncSuffix = "_NoSync";
constexpr const char* DeviceIDAccount = "ztk.UDID";
constexpr const char* DeviceIDDefaultsKey = "ztk.UDID";

[[noreturn]] void raise(const char* reason, KeychainStatus status) {
  throw Exception("NSGenericException", fmt::format(fmt::runtime(reason), static_cast<std::int32_t>(status)));
}
constexpr const char* DeleteFailed = "Could not delete account from KeyChain: '{}'";
constexpr const char* RemoveFailed = "Could not remove account from KeyChain: '{}'";
constexpr const char* SaveFailed = "Could not save account to KeyChain: '{}'";
constexpr const char* DeviceIDSaveFailed = "Could not save device id to KeyChain: '{}'";

// A random (version 4) UUID as 36 upper-case hexadecimal digits in groups 8-4-4-4-12.
std::string newUUIDString() {
  std::random_device random;
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    std::uint32_t word = random();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02X}", bytes[i]);
  }
  return text;
}

// An account's setting keys, which its item carries as tags so that whether a key is set
// can be asked without reading the item.
std::set<std::string> settingKeys(const AuthAccount& account) {
  std::set<std::string> keys;
  if (account.Properties && account.Properties->is_object()) {
    for (const auto& entry : account.Properties->items()) keys.insert(entry.key());
  }
  return keys;
}

}  // namespace

UserStorePlatformService& UserStorePlatformService::shared() {
  static UserStorePlatformService service(platform::defaultKeychain(), SharedSettings::shared());
  return service;
}

UserStorePlatformService::UserStorePlatformService(std::shared_ptr<platform::KeychainPort> keychain,
                                                   SharedSettings& settings)
    : keychain_(std::move(keychain)), settings_(settings) {}

KeychainQuery UserStorePlatformService::createSecRecord(int /*scope*/, const std::string& serviceId) const {
  KeychainQuery query;
  query.service = serviceId;
  return query;
}

KeychainStatus UserStorePlatformService::listItems(int scope, const std::string& serviceId,
                                                   std::vector<KeychainItem>& items) {
  KeychainQuery query = createSecRecord(scope, serviceId);
  query.limit = KeychainMatchLimit::All;
  KeychainStatus status = keychain_->copyMatching(query, items);
  if (status == KeychainStatus::ItemNotFound) {
    query.synchronizable = true;
    status = keychain_->copyMatching(query, items);
  }
  if (status != KeychainStatus::Success) items.clear();
  return status;
}

std::vector<std::shared_ptr<AuthAccount>> UserStorePlatformService::findAccountsForService(
    int scope, const std::string& serviceId) {
  std::lock_guard guard(syncRoot_);
  std::vector<KeychainItem> items;
  listItems(scope, serviceId, items);
  std::vector<std::shared_ptr<AuthAccount>> accounts;
  for (const auto& item : items) {
    if (auto account = getAccountFromRecord(item)) accounts.push_back(std::move(account));
  }
  return accounts;
}

std::optional<KeychainItem> UserStorePlatformService::findItem(int scope, const std::optional<std::string>& username,
                                                               const std::string& serviceId) {
  KeychainQuery query = createSecRecord(scope, serviceId);
  query.limit = KeychainMatchLimit::One;
  if (username) query.account = *username;
  std::vector<KeychainItem> items;
  if (keychain_->copyMatching(query, items) != KeychainStatus::Success) {
    query.synchronizable = true;
    if (keychain_->copyMatching(query, items) != KeychainStatus::Success) return std::nullopt;
  }
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::shared_ptr<AuthAccount> UserStorePlatformService::findAccount(int scope,
                                                                   const std::optional<std::string>& username,
                                                                   const std::string& serviceId) {
  std::lock_guard guard(syncRoot_);
  auto item = findItem(scope, username, serviceId);
  return item ? getAccountFromRecord(*item) : nullptr;
}

std::shared_ptr<AuthAccount> UserStorePlatformService::getAccountFromRecord(const KeychainItem& item) const {
  if (item.generic && !item.generic->empty() && item.generic->front() == '{') {
    auto value = JsonConvert::deserializeFromData(*item.generic);
    auto account = value ? AuthAccount::loadFromDictionary(*value) : nullptr;
    if (!account) {
      ZTK_LOG_WARN("A keychain item of service '{}' holds a damaged account record and is skipped", item.service);
    }
    return account;
  }
  auto account = std::make_shared<AuthAccount>();
  account->Username = item.account;
  return account;
}

KeychainStatus UserStorePlatformService::removeWithRetry(KeychainQuery query) {
  KeychainStatus status = keychain_->remove(query);
  if (status == KeychainStatus::ItemNotFound) {
    query.synchronizable = true;
    status = keychain_->remove(query);
  }
  return status;
}

void UserStorePlatformService::save(int scope, const AuthAccount& account, const std::string& serviceId) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] { saveLocked(scope, account, serviceId); });
}

void UserStorePlatformService::saveLocked(int scope, const AuthAccount& account, const std::string& serviceId) {
  const bool noSync = serviceId.ends_with(NoSyncSuffix);
  auto json = account.toJson();
  if (!json) raise(SaveFailed, KeychainStatus::Failure);  // checked before anything is removed
  const std::string username = account.Username.value_or("");

  auto previous = findItem(scope, username, serviceId);
  if (previous) {
    KeychainQuery query = createSecRecord(scope, serviceId);
    query.account = username;
    query.accessible = KeychainAccessible::AfterFirstUnlock;
    KeychainStatus status = removeWithRetry(query);
    if (status != KeychainStatus::Success) raise(RemoveFailed, status);
  }

  KeychainItem item;
  item.service = serviceId;
  item.account = username;
  item.generic = KeychainBytes(json->begin(), json->end());
  item.accessible = KeychainAccessible::AfterFirstUnlock;
  item.synchronizable = !noSync;
  item.tags = settingKeys(account);
  KeychainStatus status = keychain_->add(item);
  if (status != KeychainStatus::Success) {
    // Put back the item just removed, so that a failed save leaves the old settings.
    taggedIn_.erase(serviceId);
    untaggedIn_.erase(serviceId);
    if (previous && keychain_->add(*previous) != KeychainStatus::Success) {
      ZTK_LOG_ERROR("The previous keychain item of service '{}' could not be restored", serviceId);
    }
    raise(SaveFailed, status);
  }
  noteTagged(serviceId, &account);
}

void UserStorePlatformService::noteTagged(const std::string& serviceId, const AuthAccount* saved) {
  unreadIn_.erase(serviceId);
  if (auto generation = keychain_->tagGeneration()) {
    taggedIn_[serviceId] = std::move(*generation);
    untaggedIn_.erase(serviceId);
  } else {
    // Nothing could be tagged: what this process left in the item answers its checks.
    taggedIn_.erase(serviceId);
    noteUntagged(serviceId, saved, saved ? keychain_->matchingItems(settingsQuery(serviceId)) : std::nullopt);
  }
}

void UserStorePlatformService::noteUntagged(const std::string& serviceId, const AuthAccount* account,
                                            const std::optional<std::string>& items) {
  if (account && items) {
    untaggedIn_[serviceId] = {*items, settingsOf(*account)};
  } else {
    untaggedIn_.erase(serviceId);
  }
}

KeychainQuery UserStorePlatformService::settingsQuery(const std::string& serviceId) const {
  // Settings items are stored with exactly this flag, so one query finds them.
  KeychainQuery query = createSecRecord(0, serviceId);
  query.synchronizable = !serviceId.ends_with(NoSyncSuffix);
  return query;
}

void UserStorePlatformService::deleteAccount(int scope, const AuthAccount& account, const std::string& serviceId) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] {
    KeychainQuery query = createSecRecord(scope, serviceId);
    query.account = account.Username.value_or("");
    query.accessible = KeychainAccessible::AfterFirstUnlock;
    untaggedIn_.erase(serviceId);  // what the service's first account holds may change
    KeychainStatus status = removeWithRetry(query);
    if (status != KeychainStatus::Success) raise(DeleteFailed, status);
  });
}

std::shared_ptr<AuthAccount> UserStorePlatformService::firstAccount(int scope, const std::string& serviceId,
                                                                    bool raiseOnReadFailure, bool* tagged) {
  std::vector<KeychainItem> items;
  KeychainStatus status = listItems(scope, serviceId, items);
  if (raiseOnReadFailure && status != KeychainStatus::Success && status != KeychainStatus::ItemNotFound) {
    raise(SaveFailed, status);
  }
  for (const auto& item : items) {
    auto account = getAccountFromRecord(item);
    if (!account) continue;
    if (tagged) *tagged = item.tagged;
    return account;
  }
  return nullptr;
}

std::shared_ptr<AuthAccount> UserStorePlatformService::tagFirstAccount(int scope, const std::string& serviceId,
                                                                       std::shared_ptr<AuthAccount> read,
                                                                       const std::optional<std::string>& items) {
  // Read again under the hold across processes, so that what is saved is what the keychain
  // holds, not a copy that another process has changed since. An item that the keychain
  // cannot tag now is not saved again: that would only rewrite it, still untagged. What it
  // holds answers this process's checks instead.
  std::shared_ptr<AuthAccount> account;
  try {
    keychain_->exclusively([&] {
      if (read && !keychain_->tagGenerationForWriting()) {
        account = std::move(read);
        return;
      }
      bool tagged = true;
      account = firstAccount(scope, serviceId, false, &tagged);
      if (!account) return;
      if (tagged) {
        noteTagged(serviceId);
        if (!keychain_->tagGeneration()) noteUntagged(serviceId, account.get(), items);
      } else if (!keychain_->tagGenerationForWriting()) {
        noteUntagged(serviceId, account.get(), items);
      } else {
        saveLocked(scope, *account, serviceId);
      }
    });
  } catch (const std::exception& e) {
    ZTK_LOG_WARN("The keychain item of service '{}' could not be saved with its tags: {}", serviceId, e.what());
  }
  return account;
}

namespace {

std::optional<std::string> settingOf(const std::shared_ptr<AuthAccount>& account, const std::string& key) {
  if (!account || !account->Properties) return std::nullopt;
  auto it = account->Properties->find(key);
  if (it == account->Properties->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::set<std::string> UserStorePlatformService::settingsOf(const AuthAccount& account) {
  std::set<std::string> keys;
  if (!account.Properties || !account.Properties->is_object()) return keys;
  for (const auto& entry : account.Properties->items()) {
    if (entry.value().is_string()) keys.insert(entry.key());
  }
  return keys;
}

std::optional<std::string> UserStorePlatformService::getServiceSetting(int scope, const std::string& serviceID,
                                                                       const std::string& key) {
  std::lock_guard guard(syncRoot_);
  bool tagged = true;
  auto account = firstAccount(scope, serviceID, false, &tagged);
  if (account && !tagged) account = tagFirstAccount(scope, serviceID, account);
  return settingOf(account, key);
}

bool UserStorePlatformService::hasServiceSetting(int scope, const std::string& serviceID, const std::string& key) {
  std::lock_guard guard(syncRoot_);
  KeychainQuery query = settingsQuery(serviceID);
  const auto generation = keychain_->tagGeneration();
  if (generation) {
    query.tag = key;
    const KeychainStatus found = keychain_->exists(query);
    if (found != KeychainStatus::ItemNotFound) return found == KeychainStatus::Success;
    query.tag.reset();
    // Not found by the tag: the answer when the item is tagged, which this process knows
    // from what it wrote or saw in this generation; else the keychain is asked once.
    if (auto seen = taggedIn_.find(serviceID); seen != taggedIn_.end() && seen->second == *generation) return false;
    query.tagged = true;
    const KeychainStatus tagged = keychain_->exists(query);
    if (tagged == KeychainStatus::Success) taggedIn_[serviceID] = *generation;
    if (tagged != KeychainStatus::ItemNotFound) return false;
    query.tagged = false;
  }
  // No item of the service can be found by its tags. Is there one at all? Without a key,
  // which items are there, by the same search.
  const auto items = generation ? std::nullopt : keychain_->matchingItems(query);
  const KeychainStatus any =
      items ? (items->empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success) : keychain_->exists(query);
  if (any == KeychainStatus::ItemNotFound) noteTagged(serviceID);
  if (any != KeychainStatus::Success) return false;
  // While no key can be had, the item this process read or wrote answers while it is the
  // same item (another process's save makes another); once a key can be had again, it is
  // read and tagged below.
  if (auto known = untaggedIn_.find(serviceID); !generation && known != untaggedIn_.end()) {
    if (items == known->second.items && !keychain_->tagGenerationForWriting()) return known->second.keys.contains(key);
    untaggedIn_.erase(known);
  }
  // There is one, not tagged in the present form: it is read, as this check read it before
  // items carried tags, and saved again with them. A read that the keychain refused (a locked
  // collection whose unlock was refused) is not asked again in this process; until the item
  // is saved, it answers by the tags it was saved with before they were keyed, when it has
  // those, which are read without a secret or an unlock, once for each key.
  auto unread = unreadIn_.find(serviceID);
  if (unread == unreadIn_.end()) {
    if (auto account = tagFirstAccount(scope, serviceID, nullptr, items)) return settingOf(account, key).has_value();
    unread = unreadIn_.emplace(serviceID, std::map<std::string, bool>()).first;
  }
  if (auto known = unread->second.find(key); known != unread->second.end()) return known->second;
  query.tag = key;
  return unread->second[key] = keychain_->hasTagOfBefore(query).value_or(false);
}

std::vector<std::string> UserStorePlatformService::getServiceSettingKeys(int scope, const std::string& serviceID) {
  std::lock_guard guard(syncRoot_);
  auto account = firstAccount(scope, serviceID, false);
  if (!account) return {};
  const auto keys = settingKeys(*account);
  return {keys.begin(), keys.end()};
}

// The settings operations read the account, change it and write it back as one step that
// other processes cannot split: without that, two processes setting different keys at once
// each write back what they read, and one of the keys is lost.
void UserStorePlatformService::setServiceSetting(int scope, const std::string& serviceID, const std::string& key,
                                                 const std::optional<std::string>& value) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] {
    auto account = firstAccount(scope, serviceID, true);
    if (!account) account = std::make_shared<AuthAccount>();
    if (!account->Properties) account->Properties = Json::object();
    if (value) {
      (*account->Properties)[key] = *value;
    } else {
      account->Properties->erase(key);
    }
    saveLocked(scope, *account, serviceID);
  });
}

void UserStorePlatformService::deleteServiceSetting(int scope, const std::string& serviceID, const std::string& key) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] {
    auto account = firstAccount(scope, serviceID, true);
    if (!account || !account->Properties) return;
    account->Properties->erase(key);
    saveLocked(scope, *account, serviceID);
  });
}

void UserStorePlatformService::deleteServiceSettings(int scope, const std::string& serviceID) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] {
    if (deleteServiceSettingsLocked(scope, serviceID)) noteTagged(serviceID);  // none is left that is not
  });
}

bool UserStorePlatformService::deleteServiceSettingsLocked(int scope, const std::string& serviceID) {
  // Every listed item goes, also one whose record cannot be read, by its own account name.
  std::vector<KeychainItem> items;
  listItems(scope, serviceID, items);
  for (const auto& item : items) {
    AuthAccount account;
    account.Username = item.account;
    deleteAccount(scope, account, serviceID);
  }
  // A listing gives only the items it can read: a locked collection whose unlock is refused
  // gives none, while its search by attributes, which unlocks nothing, still finds them.
  KeychainQuery query = createSecRecord(scope, serviceID);
  query.synchronizable = !serviceID.ends_with(NoSyncSuffix);
  return keychain_->exists(query) == KeychainStatus::ItemNotFound;
}

void UserStorePlatformService::deleteServiceSettingsAndTagKey(int scope, const std::string& serviceID) {
  std::lock_guard guard(syncRoot_);
  keychain_->exclusively([&] {
    if (!deleteServiceSettingsLocked(scope, serviceID)) {
      // Items that could not be listed stay (a locked keychain that stayed locked), and so
      // does the key that finds them by their tags without reading them.
      ZTK_LOG_WARN("Keychain items of service '{}' could not be listed and stay, with the key of their tags",
                   serviceID);
      return;
    }
    const auto before = keychain_->tagGeneration();
    keychain_->forgetTagKey();
    // The notes made with a key that is gone say nothing any more.
    if (keychain_->tagGeneration() != before) taggedIn_.clear();
    untaggedIn_.clear();
    noteTagged(serviceID);  // none is left
  });
}

std::string UserStorePlatformService::getUniqueDeviceID(const std::string& serviceID) {
  std::lock_guard guard(syncRoot_);
  // Looking for the identifier and adding a new one is one step, so that two processes
  // starting at once do not make two identifiers.
  std::string identifier;
  keychain_->exclusively([&] { identifier = uniqueDeviceIDLocked(serviceID); });
  return identifier;
}

std::string UserStorePlatformService::uniqueDeviceIDLocked(const std::string& serviceID) {
  KeychainQuery query = createSecRecord(0, serviceID);
  query.account = DeviceIDAccount;
  query.synchronizable = false;
  query.accessible = KeychainAccessible::AfterFirstUnlock;
  query.limit = KeychainMatchLimit::One;
  std::vector<KeychainItem> items;
  std::string identifier;
  if (keychain_->copyMatching(query, items) == KeychainStatus::Success && !items.empty() && items.front().data) {
    identifier.assign(items.front().data->begin(), items.front().data->end());
  }

  if (identifier.empty()) {
    identifier = settings_.getStringValue(DeviceIDDefaultsKey);
    if (identifier.empty()) {
      identifier = newUUIDString();
      settings_.setStringValue(DeviceIDDefaultsKey, identifier);
    }
    KeychainItem item;
    item.service = serviceID;
    item.account = DeviceIDAccount;
    item.synchronizable = false;
    item.accessible = KeychainAccessible::AfterFirstUnlock;
    item.data = KeychainBytes(identifier.begin(), identifier.end());
    KeychainStatus status = keychain_->add(item);
    if (status != KeychainStatus::Success) raise(DeviceIDSaveFailed, status);
  } else if (settings_.getStringValue(DeviceIDDefaultsKey) != identifier) {
    settings_.setStringValue(DeviceIDDefaultsKey, identifier);
  }
  return identifier;
}

}  // namespace ztk::detail
