// The contract every keychain back end keeps: identity and duplicates, the synchronizable
// matching rule, match limits, deletion, byte-exact round trips, and tags found by exists()
// alone, and items that are not tagged found by none. The same table runs
// over the in-memory double, the file store and, in a private session bus, the Secret
// Service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Store/PrivateSecretService.h"
#include "Store/TempDirectory.h"
#include "support/InMemoryKeychain.h"

namespace ztk::platform {
namespace {

using test::TempDirectory;

KeychainBytes bytes(const std::string& text) { return KeychainBytes(text.begin(), text.end()); }

KeychainItem makeItem(std::string service, std::string account, bool synchronizable,
                      std::optional<KeychainBytes> generic = std::nullopt,
                      std::optional<KeychainBytes> data = std::nullopt) {
  KeychainItem item;
  item.service = std::move(service);
  item.account = std::move(account);
  item.synchronizable = synchronizable;
  item.generic = std::move(generic);
  item.data = std::move(data);
  return item;
}

KeychainQuery makeQuery(std::optional<std::string> service, std::optional<std::string> account,
                        std::optional<bool> synchronizable, KeychainMatchLimit limit = KeychainMatchLimit::All) {
  KeychainQuery query;
  query.service = std::move(service);
  query.account = std::move(account);
  query.synchronizable = synchronizable;
  query.limit = limit;
  return query;
}

// The Secret Service is used only inside the private session that the Store tests' CTest
// entry starts, never against the keyring of the user who runs the tests.

struct Backend {
  std::string name;
  std::function<std::shared_ptr<KeychainPort>(const TempDirectory&)> make;
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class KeychainBackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam().name == "SecretService") {
      if (!std::getenv(test::PrivateSessionVariable)) {
        GTEST_SKIP() << "The Secret Service back end is tested only in the private session bus of the CTest "
                        "entry 'Store.SecretServiceInPrivateSession', never against the user's own keyring";
      }
      if (!SecretServiceKeychain::available()) {
        GTEST_SKIP() << "No Secret Service could be started on the private session bus "
                        "(dbus-run-session and gnome-keyring-daemon are needed)";
      }
    }
    keychain_ = GetParam().make(directory_);
    // Start from an empty store: drop every item of the back end, synchronizable or not.
    keychain_->remove(makeQuery(std::nullopt, std::nullopt, false));
    keychain_->remove(makeQuery(std::nullopt, std::nullopt, true));
  }

  std::vector<KeychainItem> find(const KeychainQuery& query, KeychainStatus expected) {
    std::vector<KeychainItem> results;
    EXPECT_EQ(keychain_->copyMatching(query, results), expected);
    return results;
  }

  TempDirectory directory_;
  std::shared_ptr<KeychainPort> keychain_;
};

TEST_P(KeychainBackendTest, QueriesMatchBySynchronizableRule) {
  const KeychainItem shared = makeItem("svc.A", "", true, bytes("{\"Username\":\"\"}"));
  const KeychainItem local = makeItem("svc.A", "user", false, std::nullopt, bytes("secret"));
  const KeychainItem device = makeItem("svc.B", "ztk.UDID", false, std::nullopt, bytes("ID-1"));
  for (const auto& item : {shared, local, device}) ASSERT_EQ(keychain_->add(item), KeychainStatus::Success);

  struct Case {
    const char* what;
    KeychainQuery query;
    std::vector<KeychainItem> expected;
  };
  KeychainQuery accessible = makeQuery("svc.B", "ztk.UDID", false, KeychainMatchLimit::One);
  accessible.accessible = KeychainAccessible::AfterFirstUnlock;
  const std::vector<Case> cases = {
      {"no flag finds only the item that is not synchronizable",
       makeQuery("svc.A", std::nullopt, std::nullopt),
       {local}},
      {"flag true finds only the synchronizable item", makeQuery("svc.A", std::nullopt, true), {shared}},
      {"flag false is the same as no flag", makeQuery("svc.A", std::nullopt, false), {local}},
      {"no flag misses a synchronizable account", makeQuery("svc.A", "", std::nullopt), {}},
      {"account and flag select exactly", makeQuery("svc.A", "", true), {shared}},
      {"accessible class matches the stored one", accessible, {device}},
      {"unknown service", makeQuery("svc.C", std::nullopt, std::nullopt), {}},
      {"unknown account", makeQuery("svc.B", "other", false), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto results = find(c.query, c.expected.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success);
    EXPECT_EQ(results, c.expected);
  }
}

TEST_P(KeychainBackendTest, AddRefusesOnlyTheSameIdentity) {
  ASSERT_EQ(keychain_->add(makeItem("svc", "acct", true, bytes("first"))), KeychainStatus::Success);
  EXPECT_EQ(keychain_->add(makeItem("svc", "acct", true, bytes("second"))), KeychainStatus::DuplicateItem);
  EXPECT_EQ(keychain_->add(makeItem("svc", "acct", false, bytes("local"))), KeychainStatus::Success);
  EXPECT_EQ(keychain_->add(makeItem("svc", "other", true)), KeychainStatus::Success);
  EXPECT_EQ(keychain_->add(makeItem("svc2", "acct", true)), KeychainStatus::Success);

  auto results = find(makeQuery("svc", "acct", true), KeychainStatus::Success);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].generic, bytes("first")) << "a refused add must not replace the stored item";
}

TEST_P(KeychainBackendTest, LimitOneGivesOneOfTheMatches) {
  for (const char* account : {"a", "b", "c"}) {
    ASSERT_EQ(keychain_->add(makeItem("svc", account, true)), KeychainStatus::Success);
  }
  EXPECT_EQ(find(makeQuery("svc", std::nullopt, true, KeychainMatchLimit::All), KeychainStatus::Success).size(), 3u);
  auto one = find(makeQuery("svc", std::nullopt, true, KeychainMatchLimit::One), KeychainStatus::Success);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].service, "svc");
}

TEST_P(KeychainBackendTest, RemoveDeletesEveryMatchAndOnlyThose) {
  ASSERT_EQ(keychain_->add(makeItem("svc", "a", true)), KeychainStatus::Success);
  ASSERT_EQ(keychain_->add(makeItem("svc", "b", true)), KeychainStatus::Success);
  ASSERT_EQ(keychain_->add(makeItem("svc", "a", false)), KeychainStatus::Success);
  ASSERT_EQ(keychain_->add(makeItem("keep", "a", true)), KeychainStatus::Success);

  EXPECT_EQ(keychain_->remove(makeQuery("svc", std::nullopt, std::nullopt)), KeychainStatus::Success);
  EXPECT_EQ(keychain_->remove(makeQuery("svc", std::nullopt, std::nullopt)), KeychainStatus::ItemNotFound);
  EXPECT_EQ(find(makeQuery("svc", std::nullopt, true), KeychainStatus::Success).size(), 2u)
      << "deleting without the flag leaves synchronizable items";
  EXPECT_EQ(keychain_->remove(makeQuery("svc", std::nullopt, true)), KeychainStatus::Success);
  find(makeQuery("svc", std::nullopt, true), KeychainStatus::ItemNotFound);
  EXPECT_EQ(find(makeQuery("keep", "a", true), KeychainStatus::Success).size(), 1u);
}

TEST_P(KeychainBackendTest, BytesRoundTripExactly) {
  const KeychainBytes binary = {0x00, 0xFF, 0x7B, 0x0A, 0x00, 0x80};
  const std::vector<KeychainItem> items = {
      makeItem("svc", "binary", false, binary, binary),
      makeItem("svc", "none", false, std::nullopt, std::nullopt),
      makeItem("svc", "empty", false, KeychainBytes{}, KeychainBytes{}),
      makeItem("svc", "unicode \xC3\xA9", false, bytes("{\"k\":\"\xE2\x82\xAC\"}"), std::nullopt),
  };
  for (const auto& item : items) ASSERT_EQ(keychain_->add(item), KeychainStatus::Success);
  for (const auto& item : items) {
    SCOPED_TRACE(item.account);
    auto results = find(makeQuery("svc", item.account, false), KeychainStatus::Success);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], item);
  }
}

TEST_P(KeychainBackendTest, TagsAreKeptAndFoundByEveryOperation) {
  KeychainItem tagged = makeItem("svc", "", true, bytes("{\"Username\":\"\"}"));
  tagged.tags = {"ztk.ChannelWebViewInputFields_ch1", "caf\xC3\xA9 key", ""};
  ASSERT_EQ(keychain_->add(tagged), KeychainStatus::Success);
  ASSERT_EQ(keychain_->add(makeItem("svc", "untagged", true)), KeychainStatus::Success);

  auto tagQuery = [](std::string tag, std::optional<std::string> service = "svc", std::optional<bool> sync = true) {
    KeychainQuery query = makeQuery(std::move(service), std::nullopt, sync, KeychainMatchLimit::All);
    query.tag = std::move(tag);
    return query;
  };
  struct Case {
    const char* what;
    KeychainQuery query;
    KeychainStatus expected;
  };
  const std::vector<Case> cases = {
      {"a tag of the item", tagQuery("ztk.ChannelWebViewInputFields_ch1"), KeychainStatus::Success},
      {"another tag of it", tagQuery("caf\xC3\xA9 key"), KeychainStatus::Success},
      {"the empty tag", tagQuery(""), KeychainStatus::Success},
      {"a tag of no item", tagQuery("ztk.ChannelWebViewInputFields_ch2"), KeychainStatus::ItemNotFound},
      {"a tag's beginning", tagQuery("ztk.ChannelWebViewInputFields_"), KeychainStatus::ItemNotFound},
      {"the tag under another service", tagQuery("ztk.ChannelWebViewInputFields_ch1", "other"),
       KeychainStatus::ItemNotFound},
      {"by the synchronizable rule", tagQuery("ztk.ChannelWebViewInputFields_ch1", "svc", std::nullopt),
       KeychainStatus::ItemNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keychain_->exists(c.query), c.expected);
    auto found = find(c.query, c.expected);
    if (c.expected == KeychainStatus::Success) {
      EXPECT_EQ(found, std::vector<KeychainItem>{tagged});
    }
  }
  EXPECT_EQ(keychain_->exists(makeQuery("svc", "untagged", true)), KeychainStatus::Success);
  EXPECT_EQ(keychain_->exists(makeQuery("svc", "missing", true)), KeychainStatus::ItemNotFound);

  // A tag selects what is deleted too.
  EXPECT_EQ(keychain_->remove(tagQuery("caf\xC3\xA9 key")), KeychainStatus::Success);
  EXPECT_EQ(keychain_->exists(tagQuery("ztk.ChannelWebViewInputFields_ch1")), KeychainStatus::ItemNotFound);
  EXPECT_EQ(find(makeQuery("svc", std::nullopt, true), KeychainStatus::Success).size(), 1u);
}

// An item that is not tagged (stored before items carried tags) is found by no tag and by no
// query for tagged items, whatever tags it names, also after the store was written for
// another item; it reads back as not tagged. A tagged one with no tags is found as tagged.
TEST_P(KeychainBackendTest, ItemsNotTaggedAreFoundByNoTag) {
  KeychainItem before = makeItem("svc", "before", true, bytes("{\"Username\":\"before\"}"));
  before.tags = {"ztk.ChannelWebViewInputFields_ch1"};
  before.tagged = false;
  ASSERT_EQ(keychain_->add(before), KeychainStatus::Success);
  KeychainItem plain = makeItem("svc", "plain", true);
  plain.tags = {"ztk.ChannelWebViewInputFields_ch2"};
  ASSERT_EQ(keychain_->add(plain), KeychainStatus::Success);
  ASSERT_EQ(keychain_->add(makeItem("svc", "none", true)), KeychainStatus::Success);

  KeychainQuery byTag = makeQuery("svc", std::nullopt, true);
  byTag.tag = "ztk.ChannelWebViewInputFields_ch1";
  EXPECT_EQ(keychain_->exists(byTag), KeychainStatus::ItemNotFound);
  for (const char* account : {"before", "plain", "none"}) {
    SCOPED_TRACE(account);
    const bool tagged = std::string(account) != "before";
    KeychainQuery taggedOnly = makeQuery("svc", account, true);
    taggedOnly.tagged = true;
    EXPECT_EQ(keychain_->exists(taggedOnly), tagged ? KeychainStatus::Success : KeychainStatus::ItemNotFound);
    EXPECT_EQ(keychain_->exists(makeQuery("svc", account, true)), KeychainStatus::Success);
    auto found = find(makeQuery("svc", account, true), KeychainStatus::Success);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].tagged, tagged);
    EXPECT_EQ(found[0].generic, std::string(account) == "before" ? before.generic : std::nullopt);
  }
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainBackendTest,
    ::testing::Values(
        Backend{"InMemory", [](const TempDirectory&) { return std::make_shared<test::InMemoryKeychain>(); }},
        Backend{"File",
                [](const TempDirectory& dir) { return std::make_shared<FileKeychain>(dir.path() / "keychain"); }},
        Backend{"SecretService", [](const TempDirectory&) { return std::make_shared<SecretServiceKeychain>(); }}),
    backendName);

}  // namespace
}  // namespace ztk::platform
