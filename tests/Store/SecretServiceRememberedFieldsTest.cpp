// The remembered-form check over a real Secret Service, in the private session bus: each
// check is one search request by attributes, so it reads no secret and unlocks nothing (the
// requests are recorded as this process sends them), and its answer is what the keyring
// holds after a reset of the caches, after another process of the application wrote, and
// after a reset. Start-up reads no more than the device identifier, fields the tags cannot
// find are read once and tagged, and the tags tell a program that reads the attributes
// nothing.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Codec/Digest.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/PrivateSecretService.h"
#include "Store/SecretServiceRequests.h"
#include "Store/TempDirectory.h"
#include "ZandrelTetherKit/Json.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"

namespace ztk::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* ApplicationKey = "com.example.remembered";
constexpr const char* LockVariable = "ZTK_TEST_REMEMBERED_LOCK";
constexpr const char* DefaultsVariable = "ZTK_TEST_REMEMBERED_DEFAULTS";

using test::SecretServiceRequests;

std::shared_ptr<WebViewInputElementsData> fields(const std::string& password) {
  auto data = std::make_shared<WebViewInputElementsData>();
  data->InputElements.emplace();
  auto field = std::make_shared<WebViewFormFieldData>();
  field->ID = "password-id";
  field->Name = "password";
  field->Value = password;
  field->Type = "password";
  data->InputElements->push_back(field);
  return data;
}

// A store of the application as a process of its own makes one.
struct ApplicationStore {
  ApplicationStore(const fs::path& lock, const fs::path& defaults)
      : keychain(std::make_shared<platform::SecretServiceKeychain>(lock, ApplicationKey)),
        settings(std::make_shared<platform::UserDefaults>(defaults)),
        platform(keychain, settings),
        store(platform) {}

  std::shared_ptr<platform::SecretServiceKeychain> keychain;
  SharedSettings settings;
  UserStorePlatformService platform;
  UserStoreService store;
};

// Another process of the application, started by the test below: it remembers fields for
// "ch2" and forgets those of "ch1". Skipped in any other run.
TEST(RememberedFieldsProcess, Writes) {
  const char* lock = std::getenv(LockVariable);
  const char* defaults = std::getenv(DefaultsVariable);
  if (!lock || !defaults) GTEST_SKIP() << "Runs only when a test starts it as another process";
  ApplicationStore other(lock, defaults);
  other.store.setChannelWebViewInputFieldsInfo("ch2", fields("from the other process"));
  other.store.setChannelWebViewInputFieldsInfo("ch1", nullptr);
  ASSERT_NE(other.store.getChannelWebViewInputFieldsInfo("ch2"), nullptr);
}

TEST(SecretServiceRememberedFieldsTest, EachCheckIsOneSearchThatReadsNoSecret) {
  if (!std::getenv(test::PrivateSessionVariable)) {
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  }
  if (!platform::SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
  test::TempDirectory temp;
  const fs::path lock = temp.path() / "lock";
  const fs::path defaults = temp.path() / "defaults";
  ApplicationStore here(lock, defaults);
  here.store.reset();
  here.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));

  SecretServiceRequests requests;
  const auto expectCheck = [&](const char* channel, bool remembered) {
    SCOPED_TRACE(channel);
    requests.take();
    EXPECT_EQ(here.store.hasChannelWebViewInputFieldsInfo(channel), remembered);
    EXPECT_EQ(requests.take(), std::vector<std::string>{"SearchItems"});
  };
  expectCheck("ch1", true);
  expectCheck("ch2", false);

  here.store.resetCache();  // as configure() and new user tokens do
  expectCheck("ch1", true);

  ASSERT_TRUE(test::runThisProgram(
      "RememberedFieldsProcess.Writes",
      {std::string(LockVariable) + "=" + lock.string(), std::string(DefaultsVariable) + "=" + defaults.string()}));
  expectCheck("ch2", true);
  expectCheck("ch1", false);

  here.store.reset();
  expectCheck("ch2", false);
}

bool inPrivateSession() {
  return std::getenv(test::PrivateSessionVariable) && platform::SecretServiceKeychain::available();
}

// The shared settings item again as a build stored it before items carried their keys: the
// same record, in a secret without tags, under attributes without them; with `plainTags`,
// as a later build stored it before the tags were keyed: its keys in the secret, and the
// plain digest of each among the attributes.
void storeAsBeforeTheTags(platform::KeychainPort& keychain, bool plainTags = false) {
  platform::KeychainQuery query;
  query.service = UserStoreService::SharedServiceID;
  query.synchronizable = true;
  std::vector<platform::KeychainItem> items;
  ASSERT_EQ(keychain.copyMatching(query, items), platform::KeychainStatus::Success);
  ASSERT_EQ(keychain.remove(query), platform::KeychainStatus::Success);
  Json record{{"generic", Json::binary(*items.front().generic)}, {"data", nullptr}};
  if (plainTags) record["tags"] = items.front().tags;
  const std::vector<std::uint8_t> secret = Json::to_cbor(record);
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  const std::vector<std::pair<const char*, const char*>> entries = {
      {"xdg:schema", "org.zandrel.TetherKit.GenericPassword"},
      {"application", ApplicationKey},
      {"service", UserStoreService::SharedServiceID},
      {"account", ""},
      {"synchronizable", "true"},
      {"accessible", "AfterFirstUnlock"}};
  for (const auto& [key, value] : entries) g_hash_table_insert(attributes, g_strdup(key), const_cast<char*>(value));
  if (plainTags) {
    for (const auto& tag : items.front().tags) {
      g_hash_table_insert(attributes, g_strdup(("tag:" + platform::sha256Hex(tag)).c_str()), const_cast<char*>("true"));
    }
  }
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), "application/octet-stream");
  const bool stored = secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                "item of before", value, nullptr, nullptr);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  ASSERT_TRUE(stored);
}

// How a case leaves the keychain before the store under test is made.
struct StateBefore {
  const char* what;
  std::function<void()> before;
};

// A start of the application makes its user store and reads the device identifier (the REST
// transport sends it): no more than that, whatever the settings item is like. The remembered
// fields are read when they are needed, not at every start.
TEST(SecretServiceRememberedFieldsTest, StartingUpReadsOnlyTheDeviceIdentifier) {
  if (!inPrivateSession())
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  test::TempDirectory temp;
  ApplicationStore here(temp.path() / "lock", temp.path() / "defaults");
  here.store.reset();
  ASSERT_FALSE(here.store.getUniqueDeviceID().empty());  // made by an earlier start
  here.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));

  const std::vector<StateBefore> cases = {
      {"with the fields tagged", [] {}},
      {"with the fields saved before items carried tags", [&] { storeAsBeforeTheTags(*here.keychain); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    SecretServiceRequests requests;
    UserStorePlatformService platform(here.keychain, here.settings);
    UserStoreService store(platform);
    EXPECT_EQ(requests.take(), std::vector<std::string>{}) << "making the store asks the keychain";
    EXPECT_FALSE(store.getUniqueDeviceID().empty());
    const auto sent = requests.take();
    EXPECT_EQ(test::countOf(sent, test::SecretReads), 1u) << "only the device identifier's secret is read";
    EXPECT_EQ(test::countOf(sent, {"CreateItem", "Delete"}), 0u) << "nothing is written";
  }
}

// Fields stored before the items carried tags, or tagged with a key that has since gone, are
// found as the keychain holds them: the check reads the item, as it did before tags, once,
// and the item is tagged from then on, for this process and every later one.
TEST(SecretServiceRememberedFieldsTest, FieldsTheTagsCannotFindAreReadOnceAndTaggedSince) {
  if (!inPrivateSession())
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  test::TempDirectory temp;
  const fs::path lock = temp.path() / "lock";
  ApplicationStore here(lock, temp.path() / "defaults");
  here.store.reset();
  here.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));

  const std::vector<StateBefore> cases = {
      {"saved before items carried tags", [&] { storeAsBeforeTheTags(*here.keychain); }},
      {"tagged with a key that is lost", [&] { fs::remove(lock / platform::SecretServiceKeychain::TagKeyFileName); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    SecretServiceRequests requests;
    UserStorePlatformService platform(here.keychain, here.settings);
    UserStoreService store(platform);
    EXPECT_TRUE(store.hasChannelWebViewInputFieldsInfo("ch1")) << "the fields the keychain holds";
    EXPECT_GE(test::countOf(requests.take(), test::SecretReads), 1u) << "read as before the tags";
    EXPECT_TRUE(store.hasChannelWebViewInputFieldsInfo("ch1"));
    EXPECT_EQ(requests.take(), std::vector<std::string>{"SearchItems"}) << "tagged since";
    EXPECT_FALSE(store.hasChannelWebViewInputFieldsInfo("ch2"));
    EXPECT_EQ(requests.take(), std::vector<std::string>{"SearchItems"});

    // The next start of the application pays nothing of it.
    UserStorePlatformService later(here.keychain, here.settings);
    UserStoreService next(later);
    EXPECT_TRUE(next.hasChannelWebViewInputFieldsInfo("ch1"));
    EXPECT_EQ(requests.take(), std::vector<std::string>{"SearchItems"});
    EXPECT_FALSE(next.hasChannelWebViewInputFieldsInfo("ch2"));
    const auto sent = requests.take();
    EXPECT_EQ(sent, (std::vector<std::string>{"SearchItems", "SearchItems"})) << "the tag, and whether it is tagged";
    ASSERT_NE(next.getChannelWebViewInputFieldsInfo("ch1"), nullptr) << "nothing of the fields is lost";
  }
}

// In a locked collection, fields saved before the tags were keyed or before items carried
// tags at all are read as that build read them at its start: the check asks for that unlock
// once in a process, not at every call. Refused, it answers by the tags of before, which need
// no unlock, as that build did.
TEST(SecretServiceRememberedFieldsTest, FieldsOfBeforeInALockedCollectionAskForAnUnlockOnceAtMost) {
  if (!inPrivateSession())
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  test::TempDirectory temp;
  ApplicationStore here(temp.path() / "lock", temp.path() / "defaults");
  struct Case {
    const char* what;
    bool plainTags;
    bool found;
  };
  for (const Case& c : {Case{"tagged with plain digests", true, true}, Case{"without tags", false, false}}) {
    SCOPED_TRACE(c.what);
    here.store.reset();
    here.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));
    storeAsBeforeTheTags(*here.keychain, c.plainTags);
    ASSERT_TRUE(test::lockDefaultCollection());
    SecretServiceRequests requests;
    UserStorePlatformService platform(here.keychain, here.settings);
    UserStoreService store(platform);
    EXPECT_EQ(store.hasChannelWebViewInputFieldsInfo("ch1"), c.found);
    EXPECT_GE(test::countOf(requests.take(), {"Prompt"}), 1u) << "read as before, which asks for the unlock";
    for (const char* channel : {"ch1", "ch1", "ch2", "ch2"}) {
      EXPECT_EQ(store.hasChannelWebViewInputFieldsInfo(channel), c.found && std::string(channel) == "ch1") << channel;
      const auto sent = requests.take();
      EXPECT_EQ(test::countOf(sent, {"Prompt"}), 0u) << channel;
      EXPECT_EQ(test::countOf(sent, test::SecretReads), 0u) << channel;
    }
    // Asked once for each key, the tags of before are not read again: a check is the searches
    // of any other, which see whether the item is still there and still not tagged.
    EXPECT_EQ(store.hasChannelWebViewInputFieldsInfo("ch1"), c.found);
    EXPECT_EQ(test::countOf(requests.take(), {"GetAll", "Get"}), 0u) << "no item's attributes are read again";
    ASSERT_TRUE(test::unlockDefaultCollection()) << "the keyring of the later tests stays locked";
    ASSERT_NE(store.getChannelWebViewInputFieldsInfo("ch1"), nullptr) << "nothing of the fields is lost";
    EXPECT_TRUE(store.hasChannelWebViewInputFieldsInfo("ch1"));
  }
}

// Where no key of the tags can be had (the key file is no regular file or cannot be read, or
// the folder is a link or cannot be written), the items stay untagged whatever is saved. The
// check reads the settings item once in a process, keeps what it learned and rewrites nothing;
// it says once why. An item another process saved is read once more. Once the key can be had
// again, the first check tags the item.
TEST(SecretServiceRememberedFieldsTest, WithoutAKeyTheItemIsReadOnceAndNotRewritten) {
  if (!inPrivateSession())
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  const bool root = ::geteuid() == 0;  // reads and writes past the modes
  struct Case {
    const char* what;
    bool asRoot;  // whether the obstacle holds for root too
    std::function<void(const fs::path& lock)> make;
    std::function<void(const fs::path& lock)> remove;
  };
  const std::string keyName = platform::SecretServiceKeychain::TagKeyFileName;
  const auto removeKey = [&](const fs::path& lock) { fs::remove_all(lock / keyName); };
  const std::vector<Case> cases = {
      {"the key a directory", true,
       [&](const fs::path& lock) {
         fs::remove(lock / keyName);
         fs::create_directory(lock / keyName);
       },
       removeKey},
      {"the key a link", true,
       [&](const fs::path& lock) {
         fs::copy_file(lock / keyName, lock / "elsewhere");
         fs::remove(lock / keyName);
         fs::create_symlink(lock / "elsewhere", lock / keyName);
       },
       removeKey},
      {"the key a FIFO", true,
       [&](const fs::path& lock) {
         fs::remove(lock / keyName);
         ::mkfifo((lock / keyName).c_str(), 0600);
       },
       removeKey},
      {"the key unreadable", false, [&](const fs::path& lock) { fs::permissions(lock / keyName, fs::perms::none); },
       removeKey},
      {"the folder read-only", false,
       [&](const fs::path& lock) {
         fs::remove(lock / keyName);
         fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_exec);
       },
       [&](const fs::path& lock) { fs::permissions(lock, fs::perms::owner_all); }},
      {"the lock file a directory, the key missing", true,
       [&](const fs::path& lock) {
         fs::remove(lock / keyName);
         fs::remove(lock / "keychain.lock");
         fs::create_directory(lock / "keychain.lock");
       },
       [&](const fs::path& lock) { fs::remove(lock / "keychain.lock"); }},
      {"the folder a link", true,
       [&](const fs::path& lock) {
         fs::rename(lock, lock.string() + ".real");
         fs::create_directory_symlink(lock.string() + ".real", lock);
       },
       [&](const fs::path& lock) {
         fs::remove(lock);
         fs::rename(lock.string() + ".real", lock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && !c.asRoot) continue;
    test::TempDirectory temp;
    const fs::path lock = temp.path() / "lock";
    {
      ApplicationStore before(lock, temp.path() / "defaults");
      before.store.reset();
      before.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));
    }
    c.make(lock);

    test::CapturingLogger::Scope log;
    SecretServiceRequests requests;
    ApplicationStore here(lock, temp.path() / "defaults");
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch1")) << i;
      EXPECT_FALSE(here.store.hasChannelWebViewInputFieldsInfo("ch2")) << i;
      const auto checked = requests.take();
      sent.insert(sent.end(), checked.begin(), checked.end());
    }
    EXPECT_LE(test::countOf(sent, test::SecretReads), 1u) << "read once in the process";
    EXPECT_EQ(test::countOf(sent, {"CreateItem", "Delete"}), 0u) << "saved again untagged";
    std::size_t told = 0;
    for (const auto& line : log->lines()) {
      if (line.find("tag") != std::string::npos) ++told;
      EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
      EXPECT_EQ(line.find(UserStoreService::InputFieldsKeyPrefix), std::string::npos) << line;
    }
    EXPECT_EQ(told, 1u) << "said once in the process";
    EXPECT_LE(log->lines().size(), 3u) << "the key, and once each that the lock cannot be had or opened";

    // What the process writes itself answers its checks, without a read.
    here.store.setChannelWebViewInputFieldsInfo("ch3", fields("swordfish"));
    requests.take();
    EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch3"));
    EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch1"));
    EXPECT_EQ(test::countOf(requests.take(), test::SecretReads), 0u);

    // Another process's save makes another item, which the next check reads, once.
    ASSERT_TRUE(test::runThisProgram("RememberedFieldsProcess.Writes",
                                     {std::string(LockVariable) + "=" + lock.string(),
                                      std::string(DefaultsVariable) + "=" + (temp.path() / "defaults").string()}));
    requests.take();
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch2"));
      EXPECT_FALSE(here.store.hasChannelWebViewInputFieldsInfo("ch1"));
      EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch3"));
    }
    sent = requests.take();
    EXPECT_EQ(test::countOf(sent, test::SecretReads), 1u);
    EXPECT_EQ(test::countOf(sent, {"CreateItem", "Delete"}), 0u);

    // The key can be had again: the first check tags the item, and the tags answer since.
    c.remove(lock);
    EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch2"));
    EXPECT_EQ(test::countOf(requests.take(), {"CreateItem"}), 1u) << "saved with its tags";
    EXPECT_TRUE(here.store.hasChannelWebViewInputFieldsInfo("ch3"));
    EXPECT_FALSE(here.store.hasChannelWebViewInputFieldsInfo("ch1"));
    EXPECT_EQ(requests.take(), (std::vector<std::string>{"SearchItems", "SearchItems"}));
    ASSERT_NE(here.store.getChannelWebViewInputFieldsInfo("ch2"), nullptr) << "nothing of the fields is lost";
    ASSERT_NE(here.store.getChannelWebViewInputFieldsInfo("ch3"), nullptr);
    here.store.reset();
  }
}

// Any program of the session reads the attributes of every item, also of a locked collection,
// and the catalogue names every channel: one that makes the tags of all of them finds none,
// while the application itself still answers by the tags alone. A reset makes a new key.
TEST(SecretServiceRememberedFieldsTest, AnOutsiderThatHashesTheCatalogueFindsNoTag) {
  if (!inPrivateSession())
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceRememberedFieldsInPrivateSession'";
  test::TempDirectory temp;
  const fs::path lock = temp.path() / "lock";
  ApplicationStore here(lock, temp.path() / "defaults");
  here.store.reset();
  const std::vector<std::string> catalogue = {"flix", "vidora", "kino"};
  here.store.setChannelWebViewInputFieldsInfo("flix", fields("one"));
  here.store.setChannelWebViewInputFieldsInfo("vidora", fields("two"));

  // Every attribute of the application's items, as an outsider reads them, without unlocking.
  const auto attributesSeen = [] {
    std::vector<std::pair<std::string, std::string>> seen;
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("application"), const_cast<char*>(ApplicationKey));
    GList* found = secret_service_search_sync(nullptr, nullptr, query, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(query);
    for (GList* node = found; node; node = node->next) {
      GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(node->data));
      GHashTableIter entries;
      gpointer key = nullptr;
      gpointer value = nullptr;
      g_hash_table_iter_init(&entries, attributes);
      while (g_hash_table_iter_next(&entries, &key, &value)) {
        seen.emplace_back(static_cast<const char*>(key), static_cast<const char*>(value));
      }
      g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    return seen;
  };
  ASSERT_TRUE(test::lockDefaultCollection());
  const auto seen = attributesSeen();
  const bool flixFound = here.store.hasChannelWebViewInputFieldsInfo("flix");
  const bool kinoFound = here.store.hasChannelWebViewInputFieldsInfo("kino");
  ASSERT_TRUE(test::unlockDefaultCollection()) << "the keyring of the later tests stays locked";

  std::set<std::string> tagNames;
  for (const auto& [name, value] : seen) {
    if (name.starts_with("tag:")) tagNames.insert(name);
    for (const auto& id : catalogue) {
      EXPECT_EQ(name.find(id), std::string::npos) << name;
      EXPECT_EQ(value.find(id), std::string::npos) << name << " = " << value;
    }
  }
  EXPECT_EQ(tagNames.size(), 2u) << "the item carries a tag for each channel";
  for (const auto& id : catalogue) {
    const std::string guessed = "tag:" + platform::sha256Hex(UserStoreService::InputFieldsKeyPrefix + id);
    EXPECT_FALSE(tagNames.contains(guessed)) << "the outsider found " << id;
  }
  EXPECT_TRUE(flixFound) << "the application finds its own tags in the locked collection";
  EXPECT_FALSE(kinoFound);

  here.store.reset();
  EXPECT_FALSE(fs::exists(lock / platform::SecretServiceKeychain::TagKeyFileName)) << "the key goes with the items";
  here.store.setChannelWebViewInputFieldsInfo("flix", fields("one"));
  for (const auto& [name, value] : attributesSeen()) {
    EXPECT_FALSE(tagNames.contains(name)) << "a tag of the key before the reset";
  }
}

}  // namespace
}  // namespace ztk::detail
