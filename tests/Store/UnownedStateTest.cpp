// What builds that kept one state per user left behind, which no application owns since each
// has its own: a reset removes it (the keychain file with its remembered sign-ins, the Secret
// Service items that name no application, the telemetry queue, the web views' folders), and
// nothing else; it follows no link into another folder, it leaves alone what a process of
// such a build still holds, and it shows the user no prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Platform/Store/UnownedState.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/LegacySecretSchema.h"
#include "Store/PrivateSecretService.h"
#include "Store/SecretServiceRequests.h"
#include "Store/TempDirectory.h"
#include "support/ChildProcess.h"
#include "support/InMemoryKeychain.h"

namespace ztk::platform {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& contents = "x") {
  fs::create_directories(file.parent_path());
  test::writeFile(file, contents);
}

// An exclusive lock on a file, as a process of before holds one while it writes.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_, 0) << file;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class UnownedStateTest : public ::testing::Test {
 protected:
  UnownedStateLocations where() const {
    return {data() / "ZandrelTetherKit", cache() / "ztk_otel", cache() / "ztk_webkit"};
  }
  fs::path data() const { return temp_.path() / "data"; }
  fs::path cache() const { return temp_.path() / "cache"; }
  fs::path signals() const { return cache() / "ztk_otel" / "signals"; }
  void remove() { removeUnownedState(where(), false); }

  test::TempDirectory temp_;
};

TEST_F(UnownedStateTest, AResetRemovesWhatEveryApplicationSharedAndNothingElse) {
  const fs::path shared = data() / "ZandrelTetherKit";
  const std::vector<fs::path> before = {
      shared / "keychain",
      shared / "keychain.tmp",
      shared / "keychain.corrupt-1700000000000",
      signals() / "traces-001700000000000-42-000001.batch",
      signals() / "logs-001700000000000-42-000002.batch.tmp",
      signals() / "logs-001700000000000-42-000000.batch.damaged",
      cache() / "ztk_webkit" / "data" / "storage" / "x",
      cache() / "ztk_webkit" / "cache" / "y",
  };
  const std::vector<fs::path> kept = {
      shared / "apps" / "com.example.one" / "keychain",
      temp_.path() / "config" / "ZandrelTetherKit" / "user-defaults.json",
      cache() / "ZandrelTetherKit" / "apps" / "com.example.one" / "ztk_otel" / "signals" / "traces-1.batch",
      cache() / "ZandrelTetherKit" / "apps" / "com.example.one" / "ztk_webkit" / "data" / "w",
      cache() / "other-program" / "ztk_otel",
      data() / "keychain",
  };
  for (const auto& file : before) put(file);
  for (const auto& file : kept) put(file);

  // As the facade's Reset and clearUserData reach it: through the user store's reset.
  auto keychain = std::make_shared<test::InMemoryKeychain>();
  detail::SharedSettings settings(std::make_shared<UserDefaults>(temp_.path() / "defaults"));
  detail::UserStorePlatformService platform(keychain, settings);
  detail::UserStoreService store(platform, [&] { remove(); });
  store.reset();

  for (const auto& file : before) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(cache() / "ztk_otel")) << "the queue's folders go once empty";
  EXPECT_FALSE(fs::exists(cache() / "ztk_webkit"));
  EXPECT_TRUE(fs::is_directory(shared)) << "the shared folder holds every application's";

  // Without anything of before, nothing is made.
  test::TempDirectory empty;
  removeUnownedState({empty.path() / "data" / "ZandrelTetherKit", empty.path() / "otel", empty.path() / "webkit"},
                     false);
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

TEST_F(UnownedStateTest, NoLinkIsFollowed) {
  const fs::path outside = temp_.path() / "outside";
  for (const char* name : {"keychain", "signals/traces-1.batch", "webkit/data/x", "inner/y", "target"}) {
    put(outside / name);
  }
  fs::create_directories(data());
  fs::create_directories(cache());
  // Each folder of before a link to another folder: none of them is entered.
  fs::create_directory_symlink(outside, data() / "ZandrelTetherKit");
  fs::create_directory_symlink(outside, cache() / "ztk_otel");
  fs::create_directory_symlink(outside / "webkit", cache() / "ztk_webkit");
  remove();
  for (const char* name : {"keychain", "signals/traces-1.batch", "webkit/data/x"}) {
    EXPECT_TRUE(fs::exists(outside / name)) << name;
  }

  // Inside real folders, links are removed themselves, never what they lead to.
  for (const auto& link : {data() / "ZandrelTetherKit", cache() / "ztk_otel", cache() / "ztk_webkit"}) {
    fs::remove(link);
  }
  fs::create_directories(signals());
  fs::create_directories(cache() / "ztk_webkit");
  fs::create_directories(data() / "ZandrelTetherKit");
  fs::create_symlink(outside / "target", signals() / "traces-2.batch");
  fs::create_directory_symlink(outside / "inner", cache() / "ztk_webkit" / "data");
  fs::create_symlink(outside / "target", data() / "ZandrelTetherKit" / "keychain");
  remove();
  EXPECT_FALSE(fs::exists(cache() / "ztk_otel"));
  EXPECT_FALSE(fs::exists(cache() / "ztk_webkit"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "ZandrelTetherKit" / "keychain")));
  EXPECT_TRUE(fs::exists(outside / "target"));
  EXPECT_TRUE(fs::exists(outside / "inner" / "y"));
}

TEST_F(UnownedStateTest, ATelemetryFileAnotherProcessHoldsStays) {
  const fs::path held = signals() / "traces-001700000000000-42-000001.batch";
  const fs::path free = signals() / "logs-001700000000000-42-000002.batch";
  put(held);
  put(free);
  {
    HeldLock sending(held);  // a process of before is sending it
    remove();
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(free));
  }
  remove();
  EXPECT_FALSE(fs::exists(cache() / "ztk_otel")) << "the next reset takes it";
}

// A process of before that holds the keychain lock, started by the test below: it takes the
// lock, says so on one pipe and holds it until the other pipe closes. Skipped in any other run.
constexpr const char* HolderVariable = "ZTK_TEST_OLD_LOCK_HOLDER";  // "<ready fd> <release fd> <lock file>"

TEST(KeychainLockOfBeforeProcess, Holds) {
  const char* assignment = std::getenv(HolderVariable);
  if (!assignment) GTEST_SKIP() << "Runs only when a test starts it as another process";
  std::istringstream in(assignment);
  int ready = -1;
  int release = -1;
  std::string file;
  in >> ready >> release;
  std::getline(in >> std::ws, file);
  HeldLock writing(file);
  ASSERT_EQ(::write(ready, "1", 1), 1);
  char byte;
  while (::read(release, &byte, 1) > 0) {
  }
}

// The reset runs on the host's main queue; any program of the user can hold the old lock for
// as long as it likes. So the reset answers at once and leaves the old state, and the
// application's own state goes as ever; a later reset, once the lock is free, takes the rest.
TEST_F(UnownedStateTest, AResetAnswersAtOnceWhileAnotherProcessHoldsTheLockOfBefore) {
  const fs::path shared = data() / "ZandrelTetherKit";
  put(shared / "keychain", FileKeychain::encode({}));
  put(signals() / "traces-001700000000000-42-000001.batch");
  // The application's own keychain, in its folder beside the old state.
  auto keychain = std::make_shared<FileKeychain>(shared / "apps" / "com.example.one");
  detail::SharedSettings settings(std::make_shared<UserDefaults>(temp_.path() / "defaults"));
  detail::UserStorePlatformService platform(keychain, settings);
  detail::UserStoreService store(platform, [&] { remove(); });
  platform.setServiceSetting(1, "ztk.SID_Shared", "ztk.ChannelWebViewInputFields_ch1", std::string("{}"));

  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  // The holder's ends stay open across its exec; this process keeps only its own.
  ::fcntl(ready[1], F_SETFD, 0);
  ::fcntl(release[0], F_SETFD, 0);
  const pid_t holder =
      test::startThisProgram("KeychainLockOfBeforeProcess.Holds",
                             {std::string(HolderVariable) + "=" + std::to_string(ready[1]) + " " +
                              std::to_string(release[0]) + " " + (shared / FileKeychain::LockName).string()});
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  const bool holding = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  EXPECT_TRUE(holding) << "the holder did not take the lock";

  // Bounded, so that a reset that waits fails the test rather than hanging it.
  auto reset = std::async(std::launch::async, [&] { store.reset(); });
  const bool answered = reset.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const bool keptWhileHeld = fs::exists(shared / "keychain");
  ::close(release[1]);
  reset.get();
  EXPECT_TRUE(test::exitedCleanly(holder));
  EXPECT_TRUE(answered) << "the reset waited for the lock of before";
  EXPECT_TRUE(keptWhileHeld) << "removed while another process holds the lock";
  EXPECT_TRUE(platform.getServiceSettingKeys(1, "ztk.SID_Shared").empty()) << "the application's own state went";
  EXPECT_FALSE(fs::exists(signals())) << "the telemetry queue has no lock of its own to wait for";

  store.reset();  // the lock is free now
  EXPECT_FALSE(fs::exists(shared / "keychain"));
}

// In the private session bus only: the items of the SDK's schema that name no application go,
// every application's own items and other programs' items stay.
TEST(SecretServiceUnownedStateTest, ItemsOfNoApplicationAreRemovedAndNoOthers) {
  if (!std::getenv(test::PrivateSessionVariable)) {
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceInPrivateSession'";
  }
  if (!SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
  test::TempDirectory temp;
  GError* error = nullptr;
  for (const char* service : {"ztk.SID_Shared", "ztk.SID_DeviceInfo"}) {
    ASSERT_TRUE(test::storeItemOfNoApplication(service, "remembered password"));
  }
  ASSERT_GE(test::itemsOfNoApplication(), 2u);
  static const SecretSchema other = [] {
    SecretSchema s{};
    s.name = "org.example.OtherProgram";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  ASSERT_TRUE(secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "another program's", "its secret", nullptr,
                                         &error, "service", "ztk.SID_Shared", nullptr));
  SecretServiceKeychain application(temp.path() / "one", "com.example.one");
  KeychainItem own;
  own.service = "ztk.SID_Shared";
  own.synchronizable = true;
  own.tags = {"ztk.ChannelWebViewInputFields_ch1"};
  application.remove(KeychainQuery{own.service, std::nullopt, true, std::nullopt, std::nullopt});
  ASSERT_EQ(application.add(own), KeychainStatus::Success);

  removeUnownedState({temp.path() / "data" / "ZandrelTetherKit", {}, {}}, true);

  EXPECT_EQ(test::itemsOfNoApplication(), 0u);
  gchar* kept = secret_password_lookup_sync(&other, nullptr, &error, "service", "ztk.SID_Shared", nullptr);
  ASSERT_NE(kept, nullptr) << "another program's item under the same attribute names";
  EXPECT_EQ(std::string(kept), "its secret");
  secret_password_free(kept);
  KeychainQuery ownQuery{own.service, std::nullopt, true, std::nullopt, *own.tags.begin()};
  EXPECT_EQ(application.exists(ownQuery), KeychainStatus::Success) << "the application's own item";

  secret_password_clear_sync(&other, nullptr, &error, "service", "ztk.SID_Shared", nullptr);
  application.remove(KeychainQuery{own.service, std::nullopt, true, std::nullopt, std::nullopt});
  if (error) g_error_free(error);
}

// In the private session bus only: an item of no application in a locked collection, which
// the service deletes only once unlocked, stays without a prompt, and goes at a reset after
// the collection is unlocked.
TEST(SecretServiceUnownedStateTest, ItemsInALockedCollectionStayWithoutAPrompt) {
  if (!std::getenv(test::PrivateSessionVariable)) {
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceInPrivateSession'";
  }
  if (!SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
  test::TempDirectory temp;
  const UnownedStateLocations where{temp.path() / "data" / "ZandrelTetherKit", {}, {}};
  ASSERT_TRUE(test::storeItemOfNoApplication("ztk.SID_Shared", "remembered password"));
  ASSERT_TRUE(test::lockDefaultCollection());
  test::SecretServiceRequests requests;
  removeUnownedState(where, true);
  const auto sent = requests.take();
  const bool unlocked = test::unlockDefaultCollection();
  ASSERT_TRUE(unlocked) << "the keyring of the later tests stays locked";
  EXPECT_EQ(test::countOf(sent, test::UnlockRequests), 0u) << "asked to unlock, which prompts the user";
  EXPECT_GE(test::itemsOfNoApplication(), 1u) << "a locked item does not go";

  removeUnownedState(where, true);
  EXPECT_EQ(test::itemsOfNoApplication(), 0u) << "it goes once the collection is unlocked";
}

}  // namespace
}  // namespace ztk::platform
