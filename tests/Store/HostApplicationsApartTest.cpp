// Two host applications of one user, each in a process of its own over the same home folders,
// through the SDK's own stores: neither sees the other's device identifier or remembered
// sign-in fields, and neither takes over the state that every application shared before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/HostApplication.h"
#include "Platform/Store/Keychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/LegacySecretSchema.h"
#include "Store/PrivateSecretService.h"
#include "Store/TempDirectory.h"
#include "support/ChildProcess.h"

namespace ztk::detail {
namespace {

namespace fs = std::filesystem;

// What the program started by a test is to do as a host application.
constexpr const char* ApplicationVariable = "ZTK_TEST_HOST_APPLICATION";
constexpr const char* WorkVariable = "ZTK_TEST_HOST_APPLICATION_WORK";
constexpr const char* BackendVariable = "ZTK_TEST_HOST_APPLICATION_BACKEND";
constexpr const char* AnswerVariable = "ZTK_TEST_HOST_APPLICATION_ANSWER";

enum class Backend { File, SecretService };

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::File ? "FileKeychain" : "SecretService";
}

std::shared_ptr<WebViewInputElementsData> signInFields() {
  auto data = std::make_shared<WebViewInputElementsData>();
  data->InputElements.emplace();
  for (const char* name : {"email", "password"}) {
    auto field = std::make_shared<WebViewFormFieldData>();
    field->ID = std::string(name) + "-id";
    field->Name = name;
    field->Value = std::string(name) == "password" ? "hunter2" : "me@example.org";
    field->Type = std::string(name) == "password" ? "password" : "text";
    data->InputElements->push_back(field);
  }
  return data;
}

class HostApplicationsApartTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::SecretService) {
      if (!std::getenv(test::PrivateSessionVariable)) {
        GTEST_SKIP() << "The Secret Service is used only in the private session bus of the CTest entry "
                        "'Store.SecretServiceInPrivateSession', never against the user's own keyring";
      }
      if (!platform::SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
    }
  }

  // Runs `work` ("device", "remember", "recall" or "reset") in a new process of the application
  // `bundleIdentifier` (none: an application without one) whose home folders are this
  // test's, and gives back what it answered. The process is this program started afresh, so
  // that no store or identity of this process's earlier tests is in it.
  std::string inApplication(const std::optional<std::string>& bundleIdentifier, const std::string& work) {
    const fs::path home = temp_.path();
    const fs::path answer = home / "answer";
    fs::remove(answer);
    std::vector<std::string> environment = {
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        std::string(WorkVariable) + "=" + work,
        std::string(BackendVariable) + "=" + (GetParam() == Backend::File ? "file" : "secret-service"),
        std::string(AnswerVariable) + "=" + answer.string(),
    };
    if (GetParam() == Backend::File) {
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
    }
    if (bundleIdentifier) environment.push_back(std::string(ApplicationVariable) + "=" + *bundleIdentifier);
    if (!test::runThisProgram("HostApplicationProcess.Answers", environment)) return "error: the process failed";
    return test::readFile(answer);
  }

  fs::path home(const char* base) const { return temp_.path() / base; }

  test::TempDirectory temp_;
};

// One host application's process, started by the test above: it answers through the SDK's
// own stores. Skipped in any other run.
TEST(HostApplicationProcess, Answers) {
  const char* work = std::getenv(WorkVariable);
  const char* answerFile = std::getenv(AnswerVariable);
  if (!work || !answerFile) GTEST_SKIP() << "Runs only when a test starts it as a host application";
  const char* bundleIdentifier = std::getenv(ApplicationVariable);
  auto& bundle = platform::HostBundle::shared();
  bundle.setInfoDictionary(bundleIdentifier ? Json{{"CFBundleIdentifier", bundleIdentifier}}
                                            : Json{{"CFBundleName", "Host"}});
  std::string answer;
  const bool secretService =
      std::dynamic_pointer_cast<platform::SecretServiceKeychain>(platform::defaultKeychain()) != nullptr;
  auto& store = UserStoreService::shared();
  if (secretService != (std::string(std::getenv(BackendVariable)) == "secret-service")) {
    answer = "error: another keychain back end";
  } else if (std::string(work) == "device") {
    answer = store.getUniqueDeviceID();
  } else if (std::string(work) == "remember") {
    store.setChannelWebViewInputFieldsInfo("channel-1", signInFields());
    answer = "remembered";
  } else if (std::string(work) == "reset") {
    store.reset();  // as configure() with "Reset" and clearUserData() call it
    answer = "reset";
  } else {
    auto fields = store.getChannelWebViewInputFieldsInfo("channel-1");
    answer = std::string(store.hasChannelWebViewInputFieldsInfo("channel-1") ? "listed " : "unlisted ") +
             (fields ? fields->toDictionary().dump() : "none");
  }
  test::writeFile(answerFile, answer);
}

TEST_P(HostApplicationsApartTest, DeviceIdentifiersAndRememberedFieldsStayWithTheirApplication) {
  // What every application of the user shared before: a keychain file and user defaults in
  // the SDK's folders, with a device identifier in both.
  const std::string legacyId = "11111111-2222-3333-4444-555555555555";
  platform::KeychainItem legacyItem;
  legacyItem.service = "ztk.SID_DeviceInfo";
  legacyItem.account = "ztk.UDID";
  legacyItem.data = platform::KeychainBytes(legacyId.begin(), legacyId.end());
  const std::string legacyKeychain = platform::FileKeychain::encode({legacyItem});
  const std::string legacyDefaults = Json{{"ztk.UDID", legacyId}}.dump();
  fs::create_directories(home("data") / "ZandrelTetherKit");
  fs::create_directories(home("config") / "ZandrelTetherKit");
  test::writeFile(home("data") / "ZandrelTetherKit" / "keychain", legacyKeychain);
  test::writeFile(home("config") / "ZandrelTetherKit" / "user-defaults.json", legacyDefaults);

  const std::string one = inApplication("com.example.one", "device");
  const std::string two = inApplication("com.example.two", "device");
  const std::string unnamed = inApplication(std::nullopt, "device");
  ASSERT_EQ(one.size(), 36u) << one;
  ASSERT_EQ(two.size(), 36u) << two;
  ASSERT_EQ(unnamed.size(), 36u) << unnamed;
  EXPECT_NE(one, two);
  EXPECT_NE(one, unnamed);
  EXPECT_NE(two, unnamed);
  EXPECT_NE(one, legacyId);
  // Each application finds its own identifier again at its next start.
  EXPECT_EQ(inApplication("com.example.one", "device"), one);
  EXPECT_EQ(inApplication("com.example.two", "device"), two);

  EXPECT_EQ(inApplication("com.example.one", "remember"), "remembered");
  EXPECT_EQ(inApplication("com.example.two", "recall"), "unlisted none");
  const std::string again = inApplication("com.example.one", "recall");
  EXPECT_EQ(again.rfind("listed {", 0), 0u) << again;
  EXPECT_NE(again.find("hunter2"), std::string::npos) << again;

  // The shared state of before is left as it was, for nobody to take.
  EXPECT_EQ(test::readFile(home("data") / "ZandrelTetherKit" / "keychain"), legacyKeychain);
  EXPECT_EQ(test::readFile(home("config") / "ZandrelTetherKit" / "user-defaults.json"), legacyDefaults);
  // Each application's folders, the one without a bundle identifier under its program's name.
  const auto apps = [&](const char* base) { return home(base) / "ZandrelTetherKit" / "apps"; };
  EXPECT_TRUE(fs::exists(apps("config") / "com.example.one" / "user-defaults.json"));
  EXPECT_TRUE(fs::exists(apps("config") / "com.example.two" / "user-defaults.json"));
  EXPECT_TRUE(fs::exists(apps("config") / "ztk_tests_Store" / "user-defaults.json"));
  if (GetParam() == Backend::File) {
    EXPECT_TRUE(fs::exists(apps("data") / "com.example.one" / "keychain"));
    EXPECT_TRUE(fs::exists(apps("data") / "com.example.two" / "keychain"));
  }
}

// A reset in any application also removes what every application shared before, which no
// application reads any more: the keychain file (unencrypted, with the remembered sign-ins),
// the Secret Service items without an application, the telemetry queue and the web views'
// folders. The applications' own state stays, but for the resetting one's sign-in fields.
TEST_P(HostApplicationsApartTest, AResetRemovesTheStateThatEveryApplicationShared) {
  platform::KeychainItem legacyItem;
  legacyItem.service = "ztk.SID_Shared";
  legacyItem.synchronizable = true;
  const std::string record = R"({"Username":"","Properties":{"ztk.ChannelWebViewInputFields_channel-1":"hunter2"}})";
  legacyItem.generic = platform::KeychainBytes(record.begin(), record.end());
  const fs::path shared = home("data") / "ZandrelTetherKit";
  const std::vector<fs::path> legacy = {
      shared / "keychain", home("cache") / "ztk_otel" / "signals" / "traces-001700000000000-7-000001.batch",
      home("cache") / "ztk_webkit" / "data" / "storage"};
  fs::create_directories(legacy[1].parent_path());
  fs::create_directories(legacy[2].parent_path());
  fs::create_directories(shared);
  test::writeFile(legacy[0], platform::FileKeychain::encode({legacyItem}));
  test::writeFile(legacy[1], "batch");
  test::writeFile(legacy[2], "storage");
  const fs::path legacyDefaults = home("config") / "ZandrelTetherKit" / "user-defaults.json";
  fs::create_directories(legacyDefaults.parent_path());
  test::writeFile(legacyDefaults, Json{{"ztk.UDID", "11111111-2222-3333-4444-555555555555"}}.dump());
  if (GetParam() == Backend::SecretService) {
    ASSERT_TRUE(test::storeItemOfNoApplication("ztk.SID_Shared", "remembered password"));
  }

  ASSERT_EQ(inApplication("com.example.one", "remember"), "remembered");
  ASSERT_EQ(inApplication("com.example.two", "remember"), "remembered");
  ASSERT_EQ(inApplication("com.example.two", "reset"), "reset");

  for (const auto& file : legacy) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(home("cache") / "ztk_otel"));
  EXPECT_FALSE(fs::exists(home("cache") / "ztk_webkit"));
  if (GetParam() == Backend::SecretService) {
    EXPECT_EQ(test::itemsOfNoApplication(), 0u);
  }
  // The device identifier's copy of before is no sign-in; like every device identifier, it
  // stays through a reset.
  EXPECT_TRUE(fs::exists(legacyDefaults));
  EXPECT_EQ(inApplication("com.example.two", "recall"), "unlisted none");
  const std::string one = inApplication("com.example.one", "recall");
  EXPECT_EQ(one.rfind("listed {", 0), 0u) << "another application's own fields stay: " << one;
}

INSTANTIATE_TEST_SUITE_P(Backends, HostApplicationsApartTest, ::testing::Values(Backend::File, Backend::SecretService),
                         backendName);

}  // namespace
}  // namespace ztk::detail
