#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/WebViewInputElementsData.h"
#include "Services/Settings/UserStorePlatformService.h"

namespace ztk::detail {

// One entry of the login-info cache: a channel's login info and whether it has changed
// since it was last sent to the account back-end.
class ChannelLoginInfoCacheEntry {
 public:
  std::shared_ptr<ChannelLoginInfo> loginInfo;
  bool isDirty = false;
};

// What the SDK knows about the user's links on this device: every channel's login info,
// in memory, with a dirty flag for the changes still to be sent; the login form fields
// remembered per channel in the keychain; and the device identifier.
//
// The cache owns its login infos: what goes in is copied, and what getChannelLoginInfo
// hands out is a copy; only getChannelLoginInfoCacheChangesAndClear hands out the stored
// objects. Looking a channel up creates an empty entry for it.
//
// The keychain is this host application's: every process of the application shares it,
// and no other application sees it. So nothing of it is copied into memory: whether fields
// are remembered is asked of the keychain at each check, by attributes alone.
//
// Callable from any thread: the cache has one re-entrant lock and the keychain store locks
// itself. The operations that touch the keychain, and the single-entry operations, catch
// every exception, log it as the operation's name followed by " exception - " and the
// reason, and return a neutral result.
class UserStoreService {
 public:
  static constexpr const char* SharedServiceID = "ztk.SID_Shared";
  static constexpr const char* InputFieldsKeyPrefix = "ztk.ChannelWebViewInputFields_";
  static constexpr const char* DeviceInfoServiceID = "ztk.SID_DeviceInfo";
  static constexpr int StorageScope = 1;

  static UserStoreService& shared();

  // What reset() removes besides the application's own remembered fields: the shared()
  // store's removes the SDK's state that no application owns (Platform/Store/UnownedState.h);
  // none for a store made without it.
  using RemoveUnownedState = std::function<void()>;

  // Reads nothing: the keychain is asked only as each operation needs it.
  explicit UserStoreService(UserStorePlatformService& platformService, RemoveUnownedState removeUnownedState = {});

  // The device identifier; "" when the keychain store fails.
  std::string getUniqueDeviceID();

  // A copy of the stored login info with LoginPerformed cleared, or null.
  std::shared_ptr<ChannelLoginInfo> getChannelLoginInfo(const std::string& channelID);
  // Sets the caller's IsValid to hasCredentials and stores a copy; LoginPerformed is set
  // when loginPerformed is, else kept from the login info stored before. The entry is
  // dirty when the copy differs from what was stored. False (logged) for no login info.
  bool setChannelLoginInfo(const std::string& channelID, const std::string& channelName, bool hasCredentials,
                           const std::shared_ptr<ChannelLoginInfo>& loginInfo, bool loginPerformed);
  // Stores a copy under the login info's own ID, LoginPerformed cleared, not dirty; but an
  // entry whose change is still to be sent keeps it (the next push sends it), and false is
  // returned.
  bool setChannelLoginInfoFromServer(const std::shared_ptr<ChannelLoginInfo>& loginInfo);

  // The newest Updated date of the cache, or none.
  std::optional<Date> getChannelLoginInfoCacheTimestamp();
  // The dirty login infos (their flags cleared), in channel order; the newest Updated date
  // afterwards is written to `timestamp` when one is given.
  std::vector<std::shared_ptr<ChannelLoginInfo>> getChannelLoginInfoCacheChangesAndClear(
      std::optional<Date>* timestamp = nullptr);
  // Takes the back-end's Updated dates for stored login infos and clears their LoginPerformed.
  void updateChannelLoginInfoCacheTimestamps(const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos);
  // The login infos whose changes are still to be sent (copies, by channel), flags untouched;
  // and putting them back into the cache as changes still to be sent, after a reset.
  std::map<std::string, std::shared_ptr<ChannelLoginInfo>> getChannelLoginInfoCacheChanges();
  void restoreChannelLoginInfoCacheChanges(const std::map<std::string, std::shared_ptr<ChannelLoginInfo>>& changes);
  // Marks the entries of these login infos' IDs as still to be sent.
  void markMatchingChannelLoginInfoCacheEntriesAsDirty(
      const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos);

  // The remembered form fields of a channel, or null.
  std::shared_ptr<WebViewInputElementsData> getChannelWebViewInputFieldsInfo(const std::string& channelID);
  // Remembers a channel's form fields; null forgets them (the keychain keeps no entry).
  void setChannelWebViewInputFieldsInfo(const std::string& channelID,
                                        const std::shared_ptr<WebViewInputElementsData>& inputElements);
  // Whether the keychain holds remembered form fields for the channel, also ones that no
  // longer read as fields. Asked at each call, since the application's other processes
  // write the keychain too and a reset of the caches leaves it alone; but by the setting's
  // tag alone, in one keychain query that reads no secret and unlocks nothing. A "none"
  // before the process has seen the item tagged asks also whether it is, and when no tagged
  // item is found, whether there is one at all: two or three such queries, once a process.
  // Fields remembered before the keychain items carried their keys are read instead, once:
  // that also tags them; while the keychain refuses that read, they are answered by the tags
  // they were saved with before (UserStorePlatformService::hasServiceSetting).
  bool hasChannelWebViewInputFieldsInfo(const std::string& channelID);

  // Empties the login-info cache. The remembered form fields stay in the keychain.
  void resetCache();
  // resetCache, then deletes every keychain setting of the shared service identifier with the
  // key of the keychain's tags, then removes the SDK's state that no application owns (see
  // RemoveUnownedState). The device identifier stays.
  void reset();

 private:
  ChannelLoginInfoCacheEntry& entryLocked(const std::string& channelID);
  std::optional<Date> timestampLocked() const;

  UserStorePlatformService& userStorePlatformService_;
  RemoveUnownedState removeUnownedState_;
  std::recursive_mutex cacheLock_;
  std::map<std::string, ChannelLoginInfoCacheEntry> loginInfoCache_;
};

}  // namespace ztk::detail
