#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/Keychain.h"
#include "Services/Settings/AuthAccount.h"

namespace ztk::detail {

// The SDK's access to the device keychain. It keeps named text settings per keychain
// service identifier, packed as one AuthAccount record per keychain item, and it creates,
// keeps and returns the device identifier (mirrored in the user defaults under "ztk.UDID").
//
// Settings items are synchronizable unless the service identifier ends in "_NoSync"; the
// device-identifier item never is. Each settings item carries its setting keys as tags. One
// that does not (saved before items carried them, or under a tag key that is gone) gets them
// the next time it is read or written; until then hasServiceSetting() reads it. While the
// keychain can tag nothing (no key can be had), such an item is read once in the process and
// not saved again: what this process read or wrote answers its checks.
// Because a query without the synchronizable attribute only finds items without it, lookups
// and deletes that find nothing are tried once more asking for synchronizable items.
//
// Every operation reads the keychain afresh under one re-entrant lock and may be called
// from any thread. Each write, and each read-modify-write of the settings as a whole, also
// holds the keychain's hold across processes (KeychainPort::exclusively). Writes raise ztk::Exception named
// "NSGenericException" whose reason names the failed step and carries the keychain status; failed reads give no value.
// The scope argument is accepted for the callers' sake and not used.
class UserStorePlatformService {
 public:
  static UserStorePlatformService& shared();

  UserStorePlatformService(std::shared_ptr<platform::KeychainPort> keychain, SharedSettings& settings);

  // Only the first account listed for a service is used for settings.
  // A settings item read without its tags is saved again with them (logged when that fails).
  std::optional<std::string> getServiceSetting(int scope, const std::string& serviceID, const std::string& key);
  std::vector<std::string> getServiceSettingKeys(int scope, const std::string& serviceID);
  // Whether an account of the service holds the key, asked of the keychain by the key's tag
  // alone (KeychainPort::exists): one query, which reads no secret and unlocks nothing, once
  // this process knows the settings item to be tagged (it wrote or deleted it, or asked the
  // keychain once). An item without tags is read, as getServiceSetting() reads it, which tags
  // it: that is paid once for each such item. While the keychain can tag nothing, the item is
  // read once in the process and not saved; what was read answers until another process
  // saves the item (KeychainPort::matchingItems), which is read once more. A read the keychain refused (a locked
  // collection) is not asked again until this process saves or deletes the item; meanwhile
  // the item's tags of before answer (KeychainPort::hasTagOfBefore), once for each key.
  bool hasServiceSetting(int scope, const std::string& serviceID, const std::string& key);
  // None removes the key. A keychain that cannot be read raises rather than have the
  // account rewritten without the settings it already holds.
  void setServiceSetting(int scope, const std::string& serviceID, const std::string& key,
                         const std::optional<std::string>& value);
  void deleteServiceSetting(int scope, const std::string& serviceID, const std::string& key);
  // Deletes every item of the service, in the listed order; the first failure raises. Items
  // that cannot be listed stay.
  void deleteServiceSettings(int scope, const std::string& serviceID);
  // deleteServiceSettings(), then forgets the key of the keychain's tags
  // (KeychainPort::forgetTagKey), in one step that the application's other processes cannot
  // split; the key stays when an item could not be listed or deleted.
  void deleteServiceSettingsAndTagKey(int scope, const std::string& serviceID);

  std::string getUniqueDeviceID(const std::string& serviceID);

  platform::KeychainQuery createSecRecord(int scope, const std::string& serviceId) const;
  std::vector<std::shared_ptr<AuthAccount>> findAccountsForService(int scope, const std::string& serviceId);
  std::shared_ptr<AuthAccount> findAccount(int scope, const std::optional<std::string>& username,
                                           const std::string& serviceId);
  // The record in the item's generic bytes when they hold a JSON text ("{..."), else an
  // account named by the item's account without properties. Null when the bytes begin
  // with "{" but are not a JSON object.
  std::shared_ptr<AuthAccount> getAccountFromRecord(const platform::KeychainItem& item) const;
  // Replaces the account's item. When the new item cannot be added, the item it replaces
  // is put back before the failure is raised, so a failed save loses nothing.
  void save(int scope, const AuthAccount& account, const std::string& serviceId);
  void deleteAccount(int scope, const AuthAccount& account, const std::string& serviceId);

 private:
  platform::KeychainStatus listItems(int scope, const std::string& serviceId,
                                     std::vector<platform::KeychainItem>& items);
  std::optional<platform::KeychainItem> findItem(int scope, const std::optional<std::string>& username,
                                                 const std::string& serviceId);
  platform::KeychainStatus removeWithRetry(platform::KeychainQuery query);
  // The first readable account of the service; with `tagged`, also whether its item is.
  std::shared_ptr<AuthAccount> firstAccount(int scope, const std::string& serviceId, bool raiseOnReadFailure,
                                            bool* tagged = nullptr);
  // The first account read again in one step with saving it tagged, when it is not and the
  // keychain can tag it now; `read`, the account as just read, when it cannot. An account
  // read that cannot be tagged is noted for `items`, the items found before it was read.
  std::shared_ptr<AuthAccount> tagFirstAccount(int scope, const std::string& serviceId,
                                               std::shared_ptr<AuthAccount> read = nullptr,
                                               const std::optional<std::string>& items = std::nullopt);
  // The query that finds the service's settings items.
  platform::KeychainQuery settingsQuery(const std::string& serviceId) const;
  // Notes that the service's settings item, one of `items`, holds the settings of `account`
  // while nothing can be tagged; or forgets what was noted, without both.
  void noteUntagged(const std::string& serviceId, const AuthAccount* account, const std::optional<std::string>& items);
  // The keys of the account's text settings.
  static std::set<std::string> settingsOf(const AuthAccount& account);
  // Inside keychain_->exclusively().
  void saveLocked(int scope, const AuthAccount& account, const std::string& serviceId);
  // Whether none of the items is left (a search finds none).
  bool deleteServiceSettingsLocked(int scope, const std::string& serviceID);
  std::string uniqueDeviceIDLocked(const std::string& serviceID);
  // Notes that the service's settings item is tagged, or that there is none, in the
  // keychain's present tag generation; without one, that it holds the settings of `saved`
  // (none when not given).
  void noteTagged(const std::string& serviceId, const AuthAccount* saved = nullptr);

  std::shared_ptr<platform::KeychainPort> keychain_;
  SharedSettings& settings_;
  std::recursive_mutex syncRoot_;
  // By service: the tag generation in which this process last saw or left the service's
  // settings item tagged. Another process of the application tags what it writes in the same
  // generation, so that only a new generation (a lost or new key) makes the note worthless.
  std::map<std::string, std::string> taggedIn_;
  // The services whose settings item, saved without tags, this process could not read (a
  // locked collection whose unlock was refused), with what the item's tags of before said of
  // each key asked so far: their check asks no unlock again until the process writes or
  // deletes the item.
  std::map<std::string, std::map<std::string, bool>> unreadIn_;
  // By service: the keys of the text settings that this process last read from the service's
  // settings item, or left in it, while the keychain could tag nothing (no key of the tags can
  // be had), with the items that were there (KeychainPort::matchingItems). Its checks answer
  // from them while the same items are there, rather than read the item again.
  struct Untagged {
    std::string items;
    std::set<std::string> keys;
  };
  std::map<std::string, Untagged> untaggedIn_;
};

}  // namespace ztk::detail
