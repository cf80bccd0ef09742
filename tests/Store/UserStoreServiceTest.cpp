// The user store: the login-info cache with its dirty flags and timestamps, the remembered
// form fields per channel over the keychain store, the device identifier, and the neutral
// results when the keychain fails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/FileKeychain.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/TempDirectory.h"
#include "support/InMemoryKeychain.h"

namespace ztk::detail {
namespace {

using platform::KeychainStatus;
using test::InMemoryKeychain;
using Op = InMemoryKeychain::Operation;
using LoginInfoPtr = std::shared_ptr<ChannelLoginInfo>;

Date at(std::int64_t seconds) { return Date{std::chrono::seconds{seconds}}; }

LoginInfoPtr loginInfo(const std::string& id, const std::string& username = "user",
                       std::optional<Date> updated = at(1000)) {
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ID = id;
  info->Username = username;
  info->Updated = updated;
  return info;
}

std::shared_ptr<WebViewInputElementsData> fields(const std::vector<std::pair<std::string, std::string>>& values) {
  auto data = std::make_shared<WebViewInputElementsData>();
  data->InputElements.emplace();
  for (const auto& [name, value] : values) {
    auto field = std::make_shared<WebViewFormFieldData>();
    field->ID = name + "-id";
    field->Name = name;
    field->Value = value;
    field->Type = name == "password" ? "password" : "text";
    field->WindowId = "0";
    data->InputElements->push_back(field);
  }
  return data;
}

std::vector<std::string> idsOf(const std::vector<LoginInfoPtr>& infos) {
  std::vector<std::string> ids;
  for (const auto& info : infos) ids.push_back(info->ID.value_or("<none>"));
  return ids;
}

class UserStoreServiceTest : public ::testing::Test {
 protected:
  std::vector<std::string> sharedKeys() { return platform_.getServiceSettingKeys(1, "ztk.SID_Shared"); }

  test::TempDirectory temp_;
  std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
  SharedSettings settings_{std::make_shared<platform::UserDefaults>(temp_.path())};
  UserStorePlatformService platform_{keychain_, settings_};
  UserStoreService store_{platform_};
};

TEST_F(UserStoreServiceTest, StoredLoginInfoIsACopyHandedOutAsACopy) {
  EXPECT_EQ(store_.getChannelLoginInfo("ch1"), nullptr);
  EXPECT_TRUE(store_.getChannelLoginInfoCacheChangesAndClear().empty()) << "the entry a lookup leaves is clean";

  auto given = loginInfo("ch1");
  given->IsValid = false;
  ASSERT_TRUE(store_.setChannelLoginInfo("ch1", "Channel One", true, given, true));
  EXPECT_TRUE(given->IsValid) << "the caller's object takes the has-credentials flag";

  given->Username = "changed later";
  auto read = store_.getChannelLoginInfo("ch1");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Username, "user");
  EXPECT_TRUE(read->IsValid);
  EXPECT_FALSE(read->LoginPerformed) << "handed out with LoginPerformed cleared";
  read->Username = "changed by reader";
  EXPECT_EQ(store_.getChannelLoginInfo("ch1")->Username, "user");

  auto changes = store_.getChannelLoginInfoCacheChangesAndClear();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0]->LoginPerformed) << "the stored object keeps the flag";
}

TEST_F(UserStoreServiceTest, DirtyFlagFollowsChangesAndLoginPerformedIsKept) {
  struct Step {
    const char* what;
    bool loginPerformed;
    std::string username;
    bool dirty;                 // whether the next changes list holds the channel
    bool storedLoginPerformed;  // the stored object's flag
  };
  const std::vector<Step> steps = {
      {"first store", true, "a", true, true},
      {"equal store", true, "a", false, true},
      {"change without the flag keeps the stored flag", false, "b", true, true},
      {"equal again", false, "b", false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch", step.username), step.loginPerformed));
    auto changes = store_.getChannelLoginInfoCacheChangesAndClear();
    EXPECT_EQ(changes.size(), step.dirty ? 1u : 0u);
    store_.markMatchingChannelLoginInfoCacheEntriesAsDirty({loginInfo("ch")});
    auto stored = store_.getChannelLoginInfoCacheChangesAndClear();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->LoginPerformed, step.storedLoginPerformed);
    // Equal to what is stored again, so the next step compares against it clean.
    ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, stored[0]->copy(), false));
  }
}

TEST_F(UserStoreServiceTest, ServerLoginInfoReplacesWhatWasSentAndIsClean) {
  ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch", "local"), true));
  ASSERT_EQ(store_.getChannelLoginInfoCacheChangesAndClear().size(), 1u) << "sent";
  auto fromServer = loginInfo("ch", "server");
  fromServer->LoginPerformed = true;
  EXPECT_TRUE(store_.setChannelLoginInfoFromServer(fromServer));
  EXPECT_TRUE(store_.getChannelLoginInfoCacheChangesAndClear().empty());
  store_.markMatchingChannelLoginInfoCacheEntriesAsDirty({loginInfo("ch")});
  auto stored = store_.getChannelLoginInfoCacheChangesAndClear();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Username, "server");
  EXPECT_FALSE(stored[0]->LoginPerformed);
  EXPECT_NE(stored[0], fromServer) << "a copy is stored";

  EXPECT_FALSE(store_.setChannelLoginInfoFromServer(nullptr));
  EXPECT_FALSE(store_.setChannelLoginInfoFromServer(std::make_shared<ChannelLoginInfo>()));
  EXPECT_FALSE(store_.setChannelLoginInfo("ch", "Channel", true, nullptr, false));
  EXPECT_EQ(store_.getChannelLoginInfo("ch")->Username, "server") << "bad input changes nothing";
}

TEST_F(UserStoreServiceTest, AChangeNotYetSentOutlivesAPullAndAReset) {
  ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch", "local"), true));
  EXPECT_FALSE(store_.setChannelLoginInfoFromServer(loginInfo("ch", "server")));
  EXPECT_EQ(store_.getChannelLoginInfo("ch")->Username, "local");

  ASSERT_TRUE(store_.setChannelLoginInfo("other", "Other", true, loginInfo("other", "sent"), false));
  store_.getChannelLoginInfoCacheChangesAndClear();
  ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch", "local 2"), false));
  auto changes = store_.getChannelLoginInfoCacheChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.begin()->first, "ch");
  store_.resetCache();
  store_.restoreChannelLoginInfoCacheChanges(changes);
  EXPECT_EQ(store_.getChannelLoginInfo("other"), nullptr) << "what was sent is dropped";
  auto unsent = store_.getChannelLoginInfoCacheChangesAndClear();
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0]->Username, "local 2");
  EXPECT_TRUE(unsent[0]->LoginPerformed) << "kept from the first store";
}

TEST_F(UserStoreServiceTest, ChangesAreHandedOutOnceWithTheNewestDate) {
  for (const char* id : {"b", "a", "c"}) ASSERT_TRUE(store_.setChannelLoginInfo(id, id, true, loginInfo(id), false));
  store_.setChannelLoginInfoFromServer(loginInfo("d", "user", at(5000)));

  std::optional<Date> timestamp;
  auto changes = store_.getChannelLoginInfoCacheChangesAndClear(&timestamp);
  EXPECT_EQ(idsOf(changes), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(timestamp, at(5000));
  EXPECT_TRUE(store_.getChannelLoginInfoCacheChangesAndClear(&timestamp).empty());

  store_.markMatchingChannelLoginInfoCacheEntriesAsDirty({loginInfo("a"), loginInfo("unknown"), nullptr});
  EXPECT_EQ(idsOf(store_.getChannelLoginInfoCacheChangesAndClear()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(store_.getChannelLoginInfo("unknown"), nullptr) << "marking does not create entries";
}

TEST_F(UserStoreServiceTest, TimestampIsTheNewestUpdatedDate) {
  struct Case {
    const char* what;
    std::vector<std::optional<Date>> updated;
    std::optional<Date> expected;
  };
  const std::vector<Case> cases = {
      {"empty cache", {}, std::nullopt},
      {"no dates", {std::nullopt}, std::nullopt},
      {"the no-date value counts", {NoDate, std::nullopt}, NoDate},
      {"the newest wins", {at(30), at(90), at(60)}, at(90)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_.resetCache();
    for (std::size_t i = 0; i < c.updated.size(); ++i) {
      store_.setChannelLoginInfoFromServer(loginInfo("ch" + std::to_string(i), "user", c.updated[i]));
    }
    EXPECT_EQ(store_.getChannelLoginInfoCacheTimestamp(), c.expected);
  }
}

TEST_F(UserStoreServiceTest, BackEndTimestampsUpdateStoredLoginInfos) {
  ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch", "user", at(10)), true));
  auto sent = store_.getChannelLoginInfoCacheChangesAndClear();
  ASSERT_EQ(sent.size(), 1u);

  store_.updateChannelLoginInfoCacheTimestamps({loginInfo("ch", "ignored", at(77)), loginInfo("unknown"), nullptr});
  EXPECT_EQ(sent[0]->Updated, at(77)) << "the stored object itself is updated";
  EXPECT_FALSE(sent[0]->LoginPerformed);
  EXPECT_EQ(sent[0]->Username, "user");
  EXPECT_TRUE(store_.getChannelLoginInfoCacheChangesAndClear().empty()) << "dirty flags are not touched";
  EXPECT_EQ(store_.getChannelLoginInfoCacheTimestamp(), at(77));
}

TEST_F(UserStoreServiceTest, FormFieldsAreRememberedAndForgottenCompletely) {
  auto remembered = fields({{"email", "me@example.org"}, {"password", "hunter2"}});
  store_.setChannelWebViewInputFieldsInfo("ch1", remembered);
  store_.setChannelWebViewInputFieldsInfo("ch2", fields({{"email", "other@example.org"}}));
  EXPECT_TRUE(store_.hasChannelWebViewInputFieldsInfo("ch1"));
  auto read = store_.getChannelWebViewInputFieldsInfo("ch1");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->toDictionary(), remembered->toDictionary());

  EXPECT_TRUE(UserStoreService(platform_).hasChannelWebViewInputFieldsInfo("ch1"))
      << "a new process finds the channels from the keychain";

  store_.setChannelWebViewInputFieldsInfo("ch1", nullptr);
  EXPECT_FALSE(store_.hasChannelWebViewInputFieldsInfo("ch1"));
  EXPECT_EQ(store_.getChannelWebViewInputFieldsInfo("ch1"), nullptr);
  EXPECT_EQ(sharedKeys(), (std::vector<std::string>{"ztk.ChannelWebViewInputFields_ch2"}))
      << "clearing leaves no entry behind";
  UserStoreService restarted(platform_);
  EXPECT_FALSE(restarted.hasChannelWebViewInputFieldsInfo("ch1"));
  EXPECT_TRUE(restarted.hasChannelWebViewInputFieldsInfo("ch2"));
}

TEST_F(UserStoreServiceTest, StoredFieldsThatAreNoRecordReadAsNone) {
  for (const char* stored : {"", "null", "[1]", "\"text\"", "{broken"}) {
    SCOPED_TRACE(stored);
    platform_.setServiceSetting(1, "ztk.SID_Shared", "ztk.ChannelWebViewInputFields_ch", std::string(stored));
    EXPECT_EQ(store_.getChannelWebViewInputFieldsInfo("ch"), nullptr);
  }
}

TEST_F(UserStoreServiceTest, KeychainFailuresGiveNeutralResults) {
  store_.setChannelWebViewInputFieldsInfo("ch", fields({{"email", "a"}}));

  keychain_->failNext(Op::Add, KeychainStatus::Failure);
  store_.setChannelWebViewInputFieldsInfo("new", fields({{"email", "b"}}));
  EXPECT_FALSE(store_.hasChannelWebViewInputFieldsInfo("new"));
  EXPECT_NE(store_.getChannelWebViewInputFieldsInfo("ch"), nullptr) << "the failed write lost nothing";

  keychain_->failNext(Op::Remove, KeychainStatus::Failure);
  store_.setChannelWebViewInputFieldsInfo("ch", nullptr);
  EXPECT_TRUE(store_.hasChannelWebViewInputFieldsInfo("ch")) << "a failed clear leaves the set as it was";
  EXPECT_NE(store_.getChannelWebViewInputFieldsInfo("ch"), nullptr);

  keychain_->failNext(Op::CopyMatching, KeychainStatus::Failure);
  EXPECT_EQ(store_.getChannelWebViewInputFieldsInfo("ch"), nullptr);

  keychain_->failNext(Op::Add, KeychainStatus::Failure);
  EXPECT_EQ(store_.getUniqueDeviceID(), "");
  const std::string id = store_.getUniqueDeviceID();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(store_.getUniqueDeviceID(), id);

  ASSERT_TRUE(store_.setChannelLoginInfo("ch", "Channel", true, loginInfo("ch"), false));
  keychain_->failNext(Op::Remove, KeychainStatus::Failure);
  store_.reset();
  EXPECT_EQ(store_.getChannelLoginInfo("ch"), nullptr) << "the caches are empty even when deleting fails";
  EXPECT_TRUE(store_.hasChannelWebViewInputFieldsInfo("ch")) << "the fields the failed delete left are still found";
}

TEST_F(UserStoreServiceTest, ResetDeletesRememberedFieldsButNotTheDeviceIdentifier) {
  const std::string id = store_.getUniqueDeviceID();
  store_.setChannelWebViewInputFieldsInfo("ch1", fields({{"email", "a"}}));
  store_.setChannelWebViewInputFieldsInfo("ch2", fields({{"email", "b"}}));

  store_.resetCache();
  EXPECT_NE(store_.getChannelWebViewInputFieldsInfo("ch1"), nullptr) << "resetCache leaves the keychain alone";
  EXPECT_TRUE(store_.hasChannelWebViewInputFieldsInfo("ch1")) << "and the store still says so";

  store_.reset();
  EXPECT_EQ(store_.getChannelWebViewInputFieldsInfo("ch1"), nullptr);
  EXPECT_EQ(store_.getChannelWebViewInputFieldsInfo("ch2"), nullptr);
  EXPECT_FALSE(store_.hasChannelWebViewInputFieldsInfo("ch2"));
  EXPECT_TRUE(sharedKeys().empty());
  EXPECT_EQ(store_.getUniqueDeviceID(), id);
}

TEST_F(UserStoreServiceTest, EveryStoreOverTheKeychainAgreesOnTheRememberedFields) {
  // Another process of the user over the same keychain, started before these fields existed.
  UserStoreService other(platform_);
  store_.setChannelWebViewInputFieldsInfo("ch1", fields({{"email", "a"}}));
  EXPECT_TRUE(other.hasChannelWebViewInputFieldsInfo("ch1")) << "fields remembered by another process";
  other.setChannelWebViewInputFieldsInfo("ch1", nullptr);
  EXPECT_FALSE(store_.hasChannelWebViewInputFieldsInfo("ch1")) << "and forgotten by it";

  // A setting that no longer reads as form fields is still something to forget.
  platform_.setServiceSetting(1, "ztk.SID_Shared", "ztk.ChannelWebViewInputFields_ch2", std::string("null"));
  EXPECT_TRUE(store_.hasChannelWebViewInputFieldsInfo("ch2"));
}

// The check runs once for every login a pull reports invalid, on the main queue: it asks the
// keychain by the setting's tag alone, never reading an item (and so never a secret), and
// still answers what the keychain holds whoever wrote it.
TEST_F(UserStoreServiceTest, TheRememberedFieldsCheckReadsNoItem) {
  UserStoreService other(platform_);  // another process of the application, started first
  store_.setChannelWebViewInputFieldsInfo("ch1", fields({{"password", "hunter2"}}));
  other.setChannelWebViewInputFieldsInfo("ch2", fields({{"email", "b"}}));
  const std::size_t reads = keychain_->calls(Op::CopyMatching);

  struct Case {
    const char* what;
    std::function<void()> before;
    std::vector<std::pair<const char*, bool>> answers;
  };
  const std::vector<Case> cases = {
      {"as written here and by the other", [] {}, {{"ch1", true}, {"ch2", true}, {"ch3", false}}},
      {"after the caches are reset, as configure() does", [&] { store_.resetCache(); }, {{"ch1", true}}},
      {"after the other forgot one",
       [&] { other.setChannelWebViewInputFieldsInfo("ch1", nullptr); },
       {{"ch1", false}, {"ch2", true}}},
      {"after a reset", [&] { store_.reset(); }, {{"ch1", false}, {"ch2", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const std::size_t readsBefore = keychain_->calls(Op::CopyMatching);
    const std::size_t askedBefore = keychain_->calls(Op::Exists);
    for (const auto& [channel, expected] : c.answers) {
      EXPECT_EQ(store_.hasChannelWebViewInputFieldsInfo(channel), expected) << channel;
    }
    EXPECT_EQ(keychain_->calls(Op::CopyMatching), readsBefore) << "a check read an item";
    EXPECT_EQ(keychain_->calls(Op::Exists) - askedBefore, c.answers.size()) << "one keychain query for each check";
  }
  EXPECT_GT(keychain_->calls(Op::CopyMatching), reads) << "the writes and the reset did read";
}

// Fields remembered before the keychain items carried their keys are found as the keychain
// holds them. A store's start reads nothing of them; the first check, or the first read of
// the fields, reads the item and saves it tagged; from then on, in this process and a later
// one, the check reads no item.
TEST_F(UserStoreServiceTest, FieldsRememberedBeforeTheItemsCarriedTheirKeysAreTaggedAtTheirFirstUse) {
  const std::string record =
      R"({"Username":"","Properties":{"ztk.ChannelWebViewInputFields_old":"{\"inputElements\":[]}"}})";
  struct Case {
    const char* what;
    std::function<bool(UserStoreService&)> firstUse;
  };
  const std::vector<Case> cases = {
      {"the check", [](UserStoreService& s) { return s.hasChannelWebViewInputFieldsInfo("old"); }},
      {"reading the fields", [](UserStoreService& s) { return s.getChannelWebViewInputFieldsInfo("old") != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_.reset();
    platform::KeychainItem item;
    item.service = "ztk.SID_Shared";
    item.synchronizable = true;
    item.generic = platform::KeychainBytes(record.begin(), record.end());
    item.tagged = false;
    ASSERT_EQ(keychain_->add(item), KeychainStatus::Success);

    const auto counts = [&] {
      return std::vector<std::size_t>{keychain_->calls(Op::Add), keychain_->calls(Op::CopyMatching),
                                      keychain_->calls(Op::Remove), keychain_->calls(Op::Exists)};
    };
    UserStorePlatformService platform(keychain_, settings_);  // as another start of the application
    const auto atStart = counts();
    UserStoreService started(platform);
    EXPECT_EQ(counts(), atStart) << "making the store asked the keychain";
    EXPECT_TRUE(c.firstUse(started)) << "the fields as the keychain holds them";
    const auto items = keychain_->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].tagged);
    EXPECT_EQ(items[0].tags, (std::set<std::string>{"ztk.ChannelWebViewInputFields_old"}));

    UserStorePlatformService later(keychain_, settings_);
    UserStoreService next(later);
    const std::size_t reads = keychain_->calls(Op::CopyMatching);
    const std::size_t writes = keychain_->calls(Op::Add);
    EXPECT_TRUE(started.hasChannelWebViewInputFieldsInfo("old"));
    EXPECT_TRUE(next.hasChannelWebViewInputFieldsInfo("old"));
    EXPECT_FALSE(next.hasChannelWebViewInputFieldsInfo("new"));
    EXPECT_EQ(keychain_->calls(Op::CopyMatching), reads) << "a check read the item again";
    EXPECT_EQ(keychain_->calls(Op::Add), writes) << "a tagged item was saved again";
    EXPECT_NE(next.getChannelWebViewInputFieldsInfo("old"), nullptr) << "and the fields are as they were";
  }
}

TEST(UserStoreServiceOverFiles, ProcessesOfTheApplicationAgreeOnTheRememberedFields) {
  test::TempDirectory temp;
  SharedSettings settings(std::make_shared<platform::UserDefaults>(temp.path() / "config"));
  // Two processes of one application: a store each over the same folder.
  UserStorePlatformService platformOne(std::make_shared<platform::FileKeychain>(temp.path() / "data"), settings);
  UserStorePlatformService platformTwo(std::make_shared<platform::FileKeychain>(temp.path() / "data"), settings);
  UserStoreService one(platformOne);
  UserStoreService two(platformTwo);
  one.setChannelWebViewInputFieldsInfo("ch1", fields({{"email", "a"}}));
  EXPECT_TRUE(two.hasChannelWebViewInputFieldsInfo("ch1"));
  EXPECT_FALSE(two.hasChannelWebViewInputFieldsInfo("ch2"));
  two.setChannelWebViewInputFieldsInfo("ch2", fields({{"email", "b"}}));
  two.setChannelWebViewInputFieldsInfo("ch1", nullptr);
  EXPECT_FALSE(one.hasChannelWebViewInputFieldsInfo("ch1"));
  EXPECT_TRUE(one.hasChannelWebViewInputFieldsInfo("ch2"));
  one.reset();
  EXPECT_FALSE(two.hasChannelWebViewInputFieldsInfo("ch2"));
}

TEST(UserStoreServiceOverFiles, StartsEmptyOverAKeychainFileOfAnyContents) {
  const std::vector<std::string> files = {
      std::string("\x9B\x08\x00\x00\x00\x00\x00\x00\x00", 9),  // an array claiming 2^59 elements
      std::string(130000, '\x81') + '\x80',                    // nesting that overflowed the stack
      "not a keychain at all",
  };
  for (const auto& contents : files) {
    SCOPED_TRACE(contents.substr(0, 12));
    test::TempDirectory temp;
    const auto dir = temp.path() / "data";
    std::filesystem::create_directories(dir);
    test::writeFile(dir / platform::FileKeychain::FileName, contents);
    SharedSettings settings(std::make_shared<platform::UserDefaults>(temp.path() / "config"));
    UserStorePlatformService platform(std::make_shared<platform::FileKeychain>(dir), settings);
    std::unique_ptr<UserStoreService> store;
    ASSERT_NO_THROW(store = std::make_unique<UserStoreService>(platform));
    EXPECT_FALSE(store->hasChannelWebViewInputFieldsInfo("ch1"));
    EXPECT_EQ(store->getUniqueDeviceID().size(), 36u);
    store->setChannelWebViewInputFieldsInfo("ch1", fields({{"email", "me@example.org"}}));
    EXPECT_NE(UserStoreService(platform).getChannelWebViewInputFieldsInfo("ch1"), nullptr);
  }
}

// A keychain file of a build before the items carried their keys: rewriting it for another
// item (the device identifier's, at the first start) keeps the settings item as it was, and
// the check finds its fields.
TEST(UserStoreServiceOverFiles, FieldsInAFileOfBeforeTheTagsAreFound) {
  test::TempDirectory temp;
  const auto dir = temp.path() / "data";
  std::filesystem::create_directories(dir);
  const std::string record = R"({"Username":"","Properties":{"ztk.ChannelWebViewInputFields_old":"{}"}})";
  platform::KeychainItem item;
  item.service = "ztk.SID_Shared";
  item.synchronizable = true;
  item.generic = platform::KeychainBytes(record.begin(), record.end());
  item.tagged = false;
  test::writeFile(dir / platform::FileKeychain::FileName, platform::FileKeychain::encode({item}));

  SharedSettings settings(std::make_shared<platform::UserDefaults>(temp.path() / "config"));
  UserStorePlatformService platform(std::make_shared<platform::FileKeychain>(dir), settings);
  UserStoreService store(platform);
  EXPECT_EQ(store.getUniqueDeviceID().size(), 36u);
  EXPECT_TRUE(store.hasChannelWebViewInputFieldsInfo("old"));
  EXPECT_FALSE(store.hasChannelWebViewInputFieldsInfo("new"));
}

}  // namespace
}  // namespace ztk::detail
