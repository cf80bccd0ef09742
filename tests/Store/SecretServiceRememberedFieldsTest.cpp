// The remembered-form check over a real Secret Service, in the private session bus: each
// check is one search request by attributes, so it reads no secret and unlocks nothing (the
// requests are recorded as this process sends them), and its answer is what the keyring
// holds after a reset of the caches, after another process of the application wrote, and
// after a reset.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/PrivateSecretService.h"
#include "Store/SecretServiceRequests.h"
#include "Store/TempDirectory.h"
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
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceInPrivateSession'";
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

}  // namespace
}  // namespace ztk::detail
