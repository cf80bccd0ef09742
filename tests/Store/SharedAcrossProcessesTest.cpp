// Several processes of one user using the same stores at once: no write of one is lost to
// the read-modify-write of another, and they agree on one device identifier and on one key
// for the tags.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/PrivateDirectory.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Platform/Store/UserDefaults.h"
#include "Services/Settings/UserStorePlatformService.h"
#include "Store/LockWaiters.h"
#include "Store/PrivateSecretService.h"
#include "Store/TempDirectory.h"
#include "support/ChildProcess.h"

namespace ztk::detail {
namespace {

namespace fs = std::filesystem;

constexpr int Processes = 3;
constexpr int WritesEach = 40;

// Runs `work(p)` in `Processes` child processes at once; each child exits 0 when its work
// returned true.
void inChildren(const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  for (int p = 0; p < Processes; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = false;
      try {
        ok = work(p);
      } catch (...) {
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

class SharedAcrossProcessesTest : public ::testing::Test {
 protected:
  fs::path keychainDir() const { return temp_.path() / "data"; }
  fs::path defaultsDir() const { return temp_.path() / "config"; }
  test::TempDirectory temp_;
};

TEST_F(SharedAcrossProcessesTest, SettingsWrittenAtOnceAreAllKept) {
  inChildren([&](int p) {
    SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
    UserStorePlatformService store(std::make_shared<platform::FileKeychain>(keychainDir()), settings);
    for (int i = 0; i < WritesEach; ++i) {
      store.setServiceSetting(1, "ztk.SID_Shared", std::to_string(p) + "-" + std::to_string(i), "value");
    }
    return true;
  });
  SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
  UserStorePlatformService store(std::make_shared<platform::FileKeychain>(keychainDir()), settings);
  auto keys = store.getServiceSettingKeys(1, "ztk.SID_Shared");
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), static_cast<std::size_t>(Processes * WritesEach));
}

TEST_F(SharedAcrossProcessesTest, UserDefaultsWrittenAtOnceAreAllKept) {
  inChildren([&](int p) {
    SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
    for (int i = 0; i < WritesEach; ++i) settings.setIntValue(std::to_string(p) + "-" + std::to_string(i), i + 1);
    return true;
  });
  SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
  int kept = 0;
  for (int p = 0; p < Processes; ++p) {
    for (int i = 0; i < WritesEach; ++i)
      kept += settings.getIntValue(std::to_string(p) + "-" + std::to_string(i)) == i + 1;
  }
  EXPECT_EQ(kept, Processes * WritesEach);
}

TEST_F(SharedAcrossProcessesTest, ProcessesStartingAtOnceShareOneDeviceIdentifier) {
  inChildren([&](int p) {
    SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
    UserStorePlatformService store(std::make_shared<platform::FileKeychain>(keychainDir()), settings);
    test::writeFile(temp_.path() / ("id-" + std::to_string(p)), store.getUniqueDeviceID("ztk.SID_DeviceInfo"));
    return true;
  });
  std::set<std::string> identifiers;
  for (int p = 0; p < Processes; ++p) identifiers.insert(test::readFile(temp_.path() / ("id-" + std::to_string(p))));
  ASSERT_EQ(identifiers.size(), 1u);
  EXPECT_EQ(identifiers.begin()->size(), 36u);
}

// The Secret Service road, in the private session bus of the CTest entry
// 'Store.SecretServiceInPrivateSession'. Its clients are fresh processes (this program run
// again as StoreClientProcess.Work): a forked copy of a process that already spoke D-Bus
// cannot speak it again.
constexpr const char* ChildWorkVariable = "ZTK_TEST_SHARED_CHILD";  // "<work> <index> <folder>"
constexpr int SecretServiceWritesEach = 15;

UserStorePlatformService secretServiceStore(const fs::path& folder, SharedSettings& settings) {
  return UserStorePlatformService(std::make_shared<platform::SecretServiceKeychain>(folder / "lock"), settings);
}

class SharedSecretServiceTest : public SharedAcrossProcessesTest {
 protected:
  void SetUp() override {
    if (!std::getenv(test::PrivateSessionVariable)) GTEST_SKIP() << "only in the private session bus";
    if (!platform::SecretServiceKeychain::available()) GTEST_SKIP() << "no Secret Service on the private bus";
  }

  // Runs `work` in `Processes` fresh processes at once; each must pass.
  void inFreshProcesses(const std::string& work) {
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
      children.push_back(test::startThisProgram(
          "StoreClientProcess.Work",
          {std::string(ChildWorkVariable) + "=" + work + " " + std::to_string(p) + " " + temp_.path().string()}));
    }
    for (pid_t pid : children) EXPECT_TRUE(test::exitedCleanly(pid)) << work << ": a client process failed";
  }
};

// One client process's part; does nothing unless started by inFreshProcesses().
TEST(StoreClientProcess, Work) {
  const char* assignment = std::getenv(ChildWorkVariable);
  if (!assignment) GTEST_SKIP() << "run only as a client process of SharedSecretServiceTest";
  std::istringstream in(assignment);
  std::string work, folderText;
  int p = -1;
  in >> work >> p;
  std::getline(in >> std::ws, folderText);
  const fs::path folder = folderText;
  SharedSettings settings(std::make_shared<platform::UserDefaults>(folder / "config"));
  auto store = secretServiceStore(folder, settings);
  if (work == "settings") {
    for (int i = 0; i < SecretServiceWritesEach; ++i) {
      store.setServiceSetting(1, "ztk.SID_SharedSecretService", std::to_string(p) + "-" + std::to_string(i), "value");
    }
  } else if (work == "identifier") {
    test::writeFile(folder / ("id-" + std::to_string(p)), store.getUniqueDeviceID("ztk.SID_SharedDeviceInfo"));
  } else if (work == "key") {
    // An item with a tag, added as it is: the store makes the key for it.
    platform::SecretServiceKeychain keychain(folder / "lock");
    platform::KeychainItem item;
    item.service = "ztk.SID_SharedSecretKey";
    item.account = std::to_string(p);
    item.synchronizable = true;
    item.tags = {"tag-" + std::to_string(p)};
    ASSERT_EQ(keychain.add(item), platform::KeychainStatus::Success);
    test::writeFile(folder / ("key-" + std::to_string(p)), keychain.tagGeneration().value_or("none"));
  } else {
    FAIL() << "unknown work " << work;
  }
}

TEST_F(SharedSecretServiceTest, SettingsWrittenAtOnceAreAllKept) {
  inFreshProcesses("settings");
  SharedSettings settings(std::make_shared<platform::UserDefaults>(defaultsDir()));
  auto store = secretServiceStore(temp_.path(), settings);
  auto keys = store.getServiceSettingKeys(1, "ztk.SID_SharedSecretService");
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(),
            static_cast<std::size_t>(Processes * SecretServiceWritesEach));
}

TEST_F(SharedSecretServiceTest, ProcessesStartingAtOnceShareOneDeviceIdentifier) {
  inFreshProcesses("identifier");
  std::set<std::string> identifiers;
  for (int p = 0; p < Processes; ++p) identifiers.insert(test::readFile(temp_.path() / ("id-" + std::to_string(p))));
  ASSERT_EQ(identifiers.size(), 1u);
  EXPECT_EQ(identifiers.begin()->size(), 36u);
}

// The key of the tags is made once, under the application's lock: clients that all want one
// at once wait for the lock before they make one, and, let go together, make one, under
// which each one's item is found by its tag.
TEST_F(SharedSecretServiceTest, ProcessesMakingTheKeyAtOnceMakeOne) {
  const fs::path lockFile = temp_.path() / "lock" / platform::FileKeychain::LockName;
  const fs::path keyFile = temp_.path() / "lock" / platform::SecretServiceKeychain::TagKeyFileName;
  auto folder = platform::PrivateDirectory::open(temp_.path() / "lock");
  ASSERT_TRUE(folder);
  auto held = folder->lock(platform::FileKeychain::LockName);
  ASSERT_TRUE(held);
  std::vector<pid_t> children;
  for (int p = 0; p < Processes; ++p) {
    children.push_back(test::startThisProgram(
        "StoreClientProcess.Work",
        {std::string(ChildWorkVariable) + "=key " + std::to_string(p) + " " + temp_.path().string()}));
  }
  const bool allWaited = test::awaitLockWaiters(lockFile, Processes);
  const bool madeWhileHeld = fs::exists(keyFile);
  held.reset();
  for (pid_t pid : children) EXPECT_TRUE(test::exitedCleanly(pid)) << "a client process failed";
  EXPECT_TRUE(allWaited) << "a client did not wait for the lock";
  EXPECT_FALSE(madeWhileHeld) << "a key was made while another process held the lock";

  std::set<std::string> generations;
  for (int p = 0; p < Processes; ++p) generations.insert(test::readFile(temp_.path() / ("key-" + std::to_string(p))));
  EXPECT_EQ(generations.size(), 1u) << "the clients tagged with different keys";
  EXPECT_FALSE(generations.contains("none"));
  platform::SecretServiceKeychain keychain(temp_.path() / "lock");
  for (int p = 0; p < Processes; ++p) {
    platform::KeychainQuery query;
    query.service = "ztk.SID_SharedSecretKey";
    query.synchronizable = true;
    query.tag = "tag-" + std::to_string(p);
    EXPECT_EQ(keychain.exists(query), platform::KeychainStatus::Success) << p;
  }
  keychain.remove(platform::KeychainQuery{"ztk.SID_SharedSecretKey", std::nullopt, true, std::nullopt, std::nullopt});
}

}  // namespace
}  // namespace ztk::detail
