// The keychain store over the in-memory keychain: settings packed into one account item,
// the synchronizable rule and its retry, the device identifier and its user-defaults copy,
// and what each failing keychain step raises and leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Services/Settings/UserStorePlatformService.h"
#include "Store/TempDirectory.h"
#include "ZandrelTetherKit/Exception.h"
#include "support/InMemoryKeychain.h"

namespace ztk::detail {
namespace {

using platform::KeychainBytes;
using platform::KeychainItem;
using platform::KeychainStatus;
using test::InMemoryKeychain;
using Op = InMemoryKeychain::Operation;

constexpr int Scope = 1;
const std::string Shared = "ztk.SID_Shared";
const std::string Device = "ztk.SID_DeviceInfo";

KeychainBytes bytes(const std::string& text) { return KeychainBytes(text.begin(), text.end()); }
std::string text(const std::optional<KeychainBytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

class UserStorePlatformServiceTest : public ::testing::Test {
 protected:
  std::vector<KeychainItem> itemsOf(const std::string& service) const {
    std::vector<KeychainItem> found;
    for (auto& item : keychain_->items()) {
      if (item.service == service) found.push_back(item);
    }
    return found;
  }
  // The exception's reason, or "" when the call did not throw.
  template <class F>
  static std::string reasonOf(F&& call) {
    try {
      call();
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSGenericException");
      return e.reason();
    }
    return "";
  }

  test::TempDirectory temp_;
  std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
  SharedSettings settings_{std::make_shared<platform::UserDefaults>(temp_.path())};
  UserStorePlatformService store_{keychain_, settings_};
};

TEST_F(UserStorePlatformServiceTest, SettingsArePackedIntoOneSynchronizableItem) {
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "a"), std::nullopt);
  EXPECT_TRUE(store_.getServiceSettingKeys(Scope, Shared).empty());

  store_.setServiceSetting(Scope, Shared, "a", "1");
  auto items = itemsOf(Shared);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].synchronizable);
  EXPECT_EQ(items[0].account, "");
  EXPECT_EQ(items[0].data, std::nullopt);
  EXPECT_EQ(Json::parse(text(items[0].generic)), Json::parse(R"({"Username":"","Properties":{"a":"1"}})"));

  store_.setServiceSetting(Scope, Shared, "b", "2");
  store_.setServiceSetting(Scope, Shared, "a", "3");
  ASSERT_EQ(itemsOf(Shared).size(), 1u) << "the same item is rewritten";
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "a"), "3");
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "b"), "2");
  EXPECT_EQ(store_.getServiceSettingKeys(Scope, Shared), (std::vector<std::string>{"a", "b"}));

  store_.setServiceSetting(Scope, Shared, "a", std::nullopt);
  store_.deleteServiceSetting(Scope, Shared, "missing");
  EXPECT_EQ(store_.getServiceSettingKeys(Scope, Shared), (std::vector<std::string>{"b"}));
  store_.deleteServiceSetting(Scope, Shared, "b");
  EXPECT_TRUE(store_.getServiceSettingKeys(Scope, Shared).empty());
  EXPECT_EQ(itemsOf(Shared).size(), 1u);
}

TEST_F(UserStorePlatformServiceTest, NoSyncServiceIsStoredWithoutTheFlag) {
  store_.setServiceSetting(Scope, "svc_NoSync", "k", "v");
  auto items = itemsOf("svc_NoSync");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].synchronizable);
  EXPECT_EQ(store_.getServiceSetting(Scope, "svc_NoSync", "k"), "v");
  store_.setServiceSetting(Scope, "svc_NoSync", "k", "w");
  EXPECT_EQ(itemsOf("svc_NoSync").size(), 1u);
  EXPECT_EQ(store_.getServiceSetting(Scope, "svc_NoSync", "k"), "w");
}

TEST_F(UserStorePlatformServiceTest, ReadsAccountsFromItems) {
  struct Case {
    const char* what;
    std::optional<std::string> generic;
    bool account;  // whether an account record results
    std::optional<std::string> username;
    bool properties;
  };
  const std::vector<Case> cases = {
      {"a JSON record", R"({"Username":"u","Properties":{"k":"v"}})", true, "u", true},
      {"a record with wrong kinds", R"({"Username":5,"Properties":[]})", true, std::nullopt, false},
      {"bytes that are not a record", "plain", true, "item-account", false},
      {"no generic bytes", std::nullopt, true, "item-account", false},
      {"a damaged record", "{broken", false, std::nullopt, false},
      {"a JSON value that is no object", "{}x", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeychainItem item;
    item.service = "svc";
    item.account = "item-account";
    if (c.generic) item.generic = bytes(*c.generic);
    auto account = store_.getAccountFromRecord(item);
    ASSERT_EQ(account != nullptr, c.account);
    if (!account) continue;
    EXPECT_EQ(account->Username, c.username);
    EXPECT_EQ(account->Properties.has_value(), c.properties);
  }
}

TEST_F(UserStorePlatformServiceTest, DamagedItemIsSkippedAndReplacedBySave) {
  KeychainItem damaged;
  damaged.service = Shared;
  damaged.synchronizable = true;
  damaged.generic = bytes("{broken");
  ASSERT_EQ(keychain_->add(damaged), KeychainStatus::Success);

  EXPECT_TRUE(store_.findAccountsForService(Scope, Shared).empty());
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "k"), std::nullopt);
  store_.setServiceSetting(Scope, Shared, "k", "v");
  ASSERT_EQ(itemsOf(Shared).size(), 1u);
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "k"), "v");
}

TEST_F(UserStorePlatformServiceTest, DeleteServiceSettingsRemovesEveryAccount) {
  for (const char* account : {"", "second", "third"}) {
    AuthAccount record;
    record.Username = account;
    record.Properties = Json{{"k", account}};
    store_.save(Scope, record, Shared);
  }
  store_.getUniqueDeviceID(Device);
  ASSERT_EQ(store_.findAccountsForService(Scope, Shared).size(), 3u);
  store_.deleteServiceSettings(Scope, Shared);
  EXPECT_TRUE(itemsOf(Shared).empty());
  EXPECT_EQ(itemsOf(Device).size(), 1u) << "the device identifier stays";
}

// A keychain that lists none of the items (a locked one whose unlock is refused, or one that
// cannot be read) keeps them through a delete, and keeps the key of their tags, so that they
// are found as before: a tagged item by its tags alone, without a read, also while locked;
// one saved before the tags by reading it, not by a note that it was gone.
TEST_F(UserStorePlatformServiceTest, ItemsADeleteCannotListStayAndAreStillFound) {
  struct Case {
    const char* what;
    bool tagged;
    std::function<void(UserStorePlatformService&)> remove;
  };
  const auto settings = [](UserStorePlatformService& s) { s.deleteServiceSettings(Scope, Shared); };
  const auto withKey = [](UserStorePlatformService& s) { s.deleteServiceSettingsAndTagKey(Scope, Shared); };
  const std::vector<Case> cases = {
      {"a tagged item, deleting the settings", true, settings},
      {"a tagged item, deleting them and the key", true, withKey},
      {"an item saved before the tags, deleting the settings", false, settings},
      {"an item saved before the tags, deleting them and the key", false, withKey},
  };
  struct State {
    const char* what;
    std::function<void(InMemoryKeychain&)> begin;
    std::function<void(InMemoryKeychain&)> end;
  };
  const std::vector<State> states = {
      {"locked, its unlock refused", [](InMemoryKeychain& k) { k.setLocked(true); },
       [](InMemoryKeychain& k) { k.setLocked(false); }},
      {"failing a read", [](InMemoryKeychain& k) { k.failNext(Op::CopyMatching, KeychainStatus::Failure); },
       [](InMemoryKeychain&) {}},
  };
  for (const auto& state : states) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + state.what);
      auto keychain = std::make_shared<InMemoryKeychain>();
      UserStorePlatformService writer(keychain, settings_);
      writer.setServiceSetting(Scope, Shared, "k", "v");
      if (!c.tagged) {
        KeychainItem item = keychain->items().front();
        platform::KeychainQuery all;
        all.service = Shared;
        all.synchronizable = true;
        ASSERT_EQ(keychain->remove(all), KeychainStatus::Success);
        item.tagged = false;
        ASSERT_EQ(keychain->add(item), KeychainStatus::Success);
      }
      const auto generation = keychain->tagGeneration();
      ASSERT_TRUE(generation.has_value());

      UserStorePlatformService store(keychain, settings_);  // a later start of the application
      state.begin(*keychain);
      c.remove(store);
      EXPECT_EQ(keychain->items().size(), 1u);
      EXPECT_EQ(keychain->tagGeneration(), generation) << "the key of the tags stays";
      if (c.tagged) {
        const std::size_t reads = keychain->calls(Op::CopyMatching);
        EXPECT_TRUE(store.hasServiceSetting(Scope, Shared, "k"));
        EXPECT_EQ(keychain->calls(Op::CopyMatching), reads) << "found by its tags, without a read";
      }
      state.end(*keychain);
      EXPECT_TRUE(store.hasServiceSetting(Scope, Shared, "k"));
      EXPECT_EQ(store.getServiceSetting(Scope, Shared, "k"), "v");
    }
  }
}

TEST_F(UserStorePlatformServiceTest, DeviceIdentifierKeepsKeychainAndDefaultsInLine) {
  const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  struct Case {
    const char* what;
    std::optional<std::string> item;  // the device-identifier item's data
    std::string defaults;             // the user-defaults copy
    std::string expected;             // "" for a new identifier
  };
  const std::vector<Case> cases = {
      {"item and matching copy", "ID-A", "ID-A", "ID-A"},
      {"item without copy", "ID-A", "", "ID-A"},
      {"item and a different copy", "ID-A", "ID-B", "ID-A"},
      {"copy without item", std::nullopt, "ID-B", "ID-B"},
      {"neither", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory home;
    auto keychain = std::make_shared<InMemoryKeychain>();
    SharedSettings settings(std::make_shared<platform::UserDefaults>(home.path()));
    UserStorePlatformService store(keychain, settings);
    if (c.item) {
      KeychainItem item;
      item.service = Device;
      item.account = "ztk.UDID";
      item.data = bytes(*c.item);
      ASSERT_EQ(keychain->add(item), KeychainStatus::Success);
    }
    if (!c.defaults.empty()) settings.setStringValue("ztk.UDID", c.defaults);

    std::string identifier = store.getUniqueDeviceID(Device);
    if (c.expected.empty()) {
      EXPECT_TRUE(std::regex_match(identifier, uuid)) << identifier;
    } else {
      EXPECT_EQ(identifier, c.expected);
    }
    auto items = keychain->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "ztk.UDID");
    EXPECT_FALSE(items[0].synchronizable);
    EXPECT_EQ(items[0].generic, std::nullopt);
    EXPECT_EQ(text(items[0].data), identifier);
    EXPECT_EQ(settings.getStringValue("ztk.UDID"), identifier);
    EXPECT_EQ(store.getUniqueDeviceID(Device), identifier);
  }
}

TEST_F(UserStorePlatformServiceTest, FailingStepsRaiseWithStatusAndLoseNothing) {
  struct Case {
    const char* what;
    Op failing;
    KeychainStatus status;
    std::function<void(UserStorePlatformService&)> call;
    std::string reason;
  };
  const auto setK = [](UserStorePlatformService& s) { s.setServiceSetting(Scope, Shared, "k", "new"); };
  const std::vector<Case> cases = {
      {"removing the old item", Op::Remove, KeychainStatus::Failure, setK,
       "Could not remove account from KeyChain: '-25291'"},
      {"adding the new item", Op::Add, KeychainStatus::Failure, setK, "Could not save account to KeyChain: '-25291'"},
      {"adding a duplicate", Op::Add, KeychainStatus::DuplicateItem, setK,
       "Could not save account to KeyChain: '-25299'"},
      {"reading before a change", Op::CopyMatching, KeychainStatus::Failure, setK,
       "Could not save account to KeyChain: '-25291'"},
      {"deleting a setting after a failed read", Op::CopyMatching, KeychainStatus::Failure,
       [](UserStorePlatformService& s) { s.deleteServiceSetting(Scope, Shared, "k"); },
       "Could not save account to KeyChain: '-25291'"},
      {"deleting the accounts", Op::Remove, KeychainStatus::Failure,
       [](UserStorePlatformService& s) { s.deleteServiceSettings(Scope, Shared); },
       "Could not delete account from KeyChain: '-25291'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto keychain = std::make_shared<InMemoryKeychain>();
    UserStorePlatformService store(keychain, settings_);
    store.setServiceSetting(Scope, Shared, "k", "old");
    store.setServiceSetting(Scope, Shared, "other", "kept");
    keychain->failNext(c.failing, c.status);

    EXPECT_EQ(reasonOf([&] { c.call(store); }), c.reason);
    EXPECT_EQ(keychain->items().size(), 1u);
    EXPECT_EQ(store.getServiceSetting(Scope, Shared, "k"), "old");
    EXPECT_EQ(store.getServiceSetting(Scope, Shared, "other"), "kept");
  }
}

TEST_F(UserStorePlatformServiceTest, FirstSaveThatFailsLeavesNoItem) {
  keychain_->failNext(Op::Add, KeychainStatus::Failure);
  EXPECT_EQ(reasonOf([&] { store_.setServiceSetting(Scope, Shared, "k", "v"); }),
            "Could not save account to KeyChain: '-25291'");
  EXPECT_TRUE(keychain_->items().empty());
}

TEST_F(UserStorePlatformServiceTest, FailedReadsGiveNoValue) {
  store_.setServiceSetting(Scope, Shared, "k", "v");
  keychain_->failNext(Op::CopyMatching, KeychainStatus::Failure);
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "k"), std::nullopt);
  keychain_->failNext(Op::CopyMatching, KeychainStatus::Failure);
  EXPECT_TRUE(store_.getServiceSettingKeys(Scope, Shared).empty());
  EXPECT_EQ(store_.getServiceSetting(Scope, Shared, "k"), "v");
}

TEST_F(UserStorePlatformServiceTest, DeviceIdentifierThatCannotBeAddedIsKeptInTheDefaults) {
  keychain_->failNext(Op::Add, KeychainStatus::Failure);
  EXPECT_EQ(reasonOf([&] { store_.getUniqueDeviceID(Device); }), "Could not save device id to KeyChain: '-25291'");
  EXPECT_TRUE(keychain_->items().empty());
  std::string copy = settings_.getStringValue("ztk.UDID");
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(store_.getUniqueDeviceID(Device), copy) << "the next call brings the same identifier back";
  EXPECT_EQ(itemsOf(Device).size(), 1u);
}

}  // namespace
}  // namespace ztk::detail
