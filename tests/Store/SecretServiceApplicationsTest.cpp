// The Secret Service keeps the items of each host application apart by their "application"
// attribute: one application neither finds nor deletes another's items, nor the items that
// were stored without the attribute, which every application shared before.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Store/SecretServiceKeychain.h"
#include "Store/LegacySecretSchema.h"
#include "Store/PrivateSecretService.h"
#include "Store/TempDirectory.h"

namespace ztk::platform {
namespace {

const SecretSchema* sharedSchema() { return test::legacySecretSchema(); }

KeychainQuery everything(bool synchronizable) {
  KeychainQuery query;
  query.synchronizable = synchronizable;
  query.limit = KeychainMatchLimit::All;
  return query;
}

TEST(SecretServiceApplicationsTest, ItemsOfOneApplicationAreNotAnothers) {
  if (!std::getenv(test::PrivateSessionVariable)) {
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceInPrivateSession'";
  }
  if (!SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
  test::TempDirectory temp;
  SecretServiceKeychain one(temp.path() / "one", "com.example.one");
  SecretServiceKeychain two(temp.path() / "two", "com.example.two");
  for (auto* keychain : {&one, &two}) {
    keychain->remove(everything(false));
    keychain->remove(everything(true));
  }
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(sharedSchema(), SECRET_COLLECTION_DEFAULT, "shared item", "shared-secret",
                                         nullptr, &error, "service", "ztk.SID_DeviceInfo", "account", "ztk.UDID",
                                         "synchronizable", FALSE, "accessible", "AfterFirstUnlock", nullptr));
  ASSERT_EQ(error, nullptr);

  KeychainItem item;
  item.service = "ztk.SID_DeviceInfo";
  item.account = "ztk.UDID";
  const std::string id = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
  item.data = KeychainBytes(id.begin(), id.end());
  ASSERT_EQ(one.add(item), KeychainStatus::Success);

  std::vector<KeychainItem> found;
  EXPECT_EQ(two.copyMatching(everything(false), found), KeychainStatus::ItemNotFound);
  EXPECT_TRUE(found.empty());
  // The same identity is another item in another application, not a duplicate.
  KeychainItem other = item;
  const std::string otherId = "FFFFFFFF-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
  other.data = KeychainBytes(otherId.begin(), otherId.end());
  EXPECT_EQ(two.add(other), KeychainStatus::Success);
  EXPECT_EQ(two.remove(everything(false)), KeychainStatus::Success);

  // The first application finds its one item, not the shared one, and deleting all of its
  // items leaves the shared one in place.
  ASSERT_EQ(one.copyMatching(everything(false), found), KeychainStatus::Success);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, item.data);
  EXPECT_EQ(one.remove(everything(false)), KeychainStatus::Success);
  gchar* shared = secret_password_lookup_sync(sharedSchema(), nullptr, &error, "service", "ztk.SID_DeviceInfo",
                                              "account", "ztk.UDID", nullptr);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared), "shared-secret");
  secret_password_free(shared);
  secret_password_clear_sync(sharedSchema(), nullptr, &error, "service", "ztk.SID_DeviceInfo", nullptr);
  if (error) g_error_free(error);
}

}  // namespace
}  // namespace ztk::platform
