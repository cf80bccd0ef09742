#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Bundle/ResourceBundle.h"
#include "Platform/Bundle/ResourceSlot.h"
#include "Store/TempDirectory.h"
#include "support/CapturingLogger.h"

namespace fs = std::filesystem;
using ztk::Json;
using ztk::platform::HostBundle;
using ztk::platform::ResourceBundle;
using ztk::platform::ResourceSlot;

namespace {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ztk-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const fs::path& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }

  fs::path dir_;
};

using ResourceBundleTest = TempFolder;

TEST_F(ResourceBundleTest, FindsOnlyPlainFileNamesInsideItsFolder) {
  fs::create_directory(dir_ / "inner");
  write("inner/secret.txt", "inside");
  write("Script.js", "ok");
  fs::create_directory(dir_ / "Folder.js");
  const ResourceBundle bundle(dir_ / "inner");
  const ResourceBundle outer(dir_);
  EXPECT_EQ(outer.loadText("Script", "js"), "ok");
  EXPECT_EQ(outer.loadText("Script.js", ""), "ok");
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{{"../Script", "js"},
                                                                                   {"inner/secret", "txt"},
                                                                                   {"..", ""},
                                                                                   {"", "js"},
                                                                                   {"Script", "/js"},
                                                                                   {"Folder", "js"},
                                                                                   {"Missing", "js"}}) {
    EXPECT_EQ(outer.pathForResource(name, type), std::nullopt) << name << "." << type;
  }
  EXPECT_EQ(bundle.loadText("..", "Script.js"), std::nullopt);
}

TEST_F(ResourceBundleTest, TextMustBeValidUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  for (const auto& [bytes, valid] : std::vector<Case>{{"plain", true},
                                                      {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80", true},
                                                      {"\xc3", false},
                                                      {"\xc0\xaf", false},          // overlong "/"
                                                      {"\xed\xa0\x80", false},      // a surrogate
                                                      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
                                                      {"\xff", false}}) {
    write("t.txt", bytes);
    EXPECT_EQ(ResourceBundle(dir_).loadText("t", "txt").has_value(), valid) << bytes;
    EXPECT_EQ(ResourceBundle(dir_).loadData("t", "txt")->size(), bytes.size());
  }
}

TEST_F(ResourceBundleTest, LooksUpStringsWithThePlatformsFallbacks) {
  write("Localizable.json", R"({"Hello": "Hi", "Number": 5})");
  const ResourceBundle bundle(dir_);
  EXPECT_EQ(bundle.localizedString("Hello"), "Hi");
  EXPECT_EQ(bundle.localizedString("Missing"), "Missing");
  EXPECT_EQ(bundle.localizedString("Missing", "Default"), "Default");
  EXPECT_EQ(bundle.localizedString("Number"), "Number");  // not a text
  write("Localizable.json", "{ not json");
  EXPECT_EQ(ResourceBundle(dir_).localizedString("Hello"), "Hello");
  EXPECT_EQ(ResourceBundle(dir_ / "absent").localizedString("Hello"), "Hello");
}

// A program that holds the SDK's code, started by a relative name from another folder,
// still finds the SDK's resources beside itself: by its own file's name, and through a link
// of another name, as a shell starts a program it finds on PATH. The test starts its own
// program so, and the child only answers whether it found them.
TEST(SdkResourceBundle, IsFoundWhenTheProgramWasStartedByARelativeName) {
  if (getenv("ZTK_BUNDLE_CHILD")) _exit(ResourceBundle::sdk() ? 0 : 3);
  ASSERT_NE(ResourceBundle::sdk(), nullptr) << "the build puts the resources beside the test programs";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ztk::test::TempDirectory links;
  const fs::path link = links.path() / "renamed-host";
  fs::create_symlink(self, link);
  const std::string filter = "--gtest_filter=SdkResourceBundle.*";
  for (const auto& [path, name] :
       {std::pair{self, fs::path(self).filename().string()}, std::pair{link.string(), link.filename().string()}}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir("/") != 0) _exit(4);
      setenv("ZTK_BUNDLE_CHILD", "1", 1);
      execl(path.c_str(), name.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "started as " << name << " from /";
  }
}

TEST_F(ResourceBundleTest, ASlotLoadsOnceAndKeepsItsValue) {
  write("Once.js", "first");
  const ResourceBundle bundle(dir_);
  ResourceSlot<std::optional<std::string>> slot, missing;
  int loads = 0;
  const auto load = [&](const char* name) {
    ++loads;
    return bundle.loadText(name, "js");
  };
  EXPECT_EQ(slot.get([&] { return load("Once"); }), "first");
  fs::remove(dir_ / "Once.js");
  EXPECT_EQ(slot.get([&] { return load("Once"); }), "first");
  EXPECT_EQ(missing.get([&] { return load("Later"); }), std::nullopt);
  write("Later.js", "now there");
  EXPECT_EQ(missing.get([&] { return load("Later"); }), std::nullopt);
  EXPECT_EQ(loads, 2);
}

using HostBundleTest = TempFolder;

TEST_F(HostBundleTest, ReadsTheInfoDictionaryFromAFileOrCode) {
  auto& host = HostBundle::shared();
  host.setInfoDictionary(nullptr);
  EXPECT_TRUE(host.infoDictionary().is_null());
  write("Info.json", R"({"CFBundleName": "Sample", "ZandrelTetherKit": {"Reset": true}})");
  ASSERT_TRUE(host.loadInfoDictionary(dir_ / "Info.json"));
  EXPECT_EQ(host.infoDictionary()["ZandrelTetherKit"]["Reset"], true);
  for (const char* bad : {"[1, 2]", "{ broken", ""}) {
    write("Bad.json", bad);
    EXPECT_FALSE(host.loadInfoDictionary(dir_ / "Bad.json")) << bad;
  }
  EXPECT_FALSE(host.loadInfoDictionary(dir_ / "Missing.json"));
  EXPECT_EQ(host.infoDictionary()["CFBundleName"], "Sample");  // failures leave it as it was
  host.setInfoDictionary(Json::array());
  EXPECT_TRUE(host.infoDictionary().is_null());
}

// Known fault: a file that could not be loaded gave false alone, whether it was missing,
// broken or held no object, and the SDK said nothing about it.
TEST_F(HostBundleTest, AFileThatIsNotLoadedSaysWhyAndKeepsTheReason) {
  fs::create_directory(dir_ / "Folder.json");
  ASSERT_EQ(mkfifo((dir_ / "Fifo.json").c_str(), 0600), 0);
  write("Good.json", R"({"CFBundleName": "Good"})");
  fs::create_symlink(dir_ / "Good.json", dir_ / "Link.json");
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: the file is made above, or is missing
    const char* reason;                   // null: it loads
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string tooLarge(HostBundle::kMaxInfoDictionaryBytes + 1, ' ');
  const Case cases[] = {
      {"Missing.json", std::nullopt, "there is no such file"},
      {"Folder.json", std::nullopt, "it is not a regular file"},
      {"Fifo.json", std::nullopt, "it is not a regular file"},  // refused without waiting for a writer
      {"Large.json", tooLarge, "it is larger than 1048576 bytes"},
      {"Empty.json", " \n", "it is empty"},
      {"Broken.json", "{\n  \"Key\": \"secret-key\"\n  \"ProxyPort\": 1\n}",
       "it is not valid JSON: a syntax error at line 3, column 13"},
      {"Cut.json", "{\"CFBundleName\": \"x\"", "it is not valid JSON: a syntax error at line 1, column 21"},
      {"Array.json", "[1, 2]", "it holds a JSON array, not an object"},
      {"Text.json", "\"Info\"", "it holds a JSON string, not an object"},
      {"Deep.json", deep, "it nests deeper than 128 levels"},
      {"Link.json", std::nullopt, nullptr},  // the host's own file, so its link is followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.contents) write(c.name, *c.contents);
    HostBundle host;
    host.setInfoDictionary({{"CFBundleName", "Before"}});
    ztk::test::CapturingLogger::Scope log;
    const bool loaded = host.loadInfoDictionary(dir_ / c.name);
    EXPECT_EQ(loaded, c.reason == nullptr);
    if (!c.reason) {
      EXPECT_EQ(host.infoDictionary()["CFBundleName"], "Good");
      EXPECT_EQ(host.infoDictionaryProblem(), std::nullopt);
      continue;
    }
    EXPECT_EQ(host.infoDictionary()["CFBundleName"], "Before");
    const std::string expected =
        "The info dictionary '" + (dir_ / c.name).string() + "' was not loaded: " + std::string(c.reason);
    const auto problem = host.infoDictionaryProblem();
    EXPECT_NE(problem.value_or("").find(expected), std::string::npos) << problem.value_or("(none)");
    EXPECT_TRUE(log->contains(expected)) << "logged";
    EXPECT_FALSE(log->contains("secret-key")) << "the file's text is not quoted";
  }
}

TEST_F(HostBundleTest, AKeptReasonLastsUntilADictionaryIsLoadedOrSet) {
  write("Array.json", "[]");
  write("Good.json", "{}");
  HostBundle host;
  EXPECT_FALSE(host.loadInfoDictionary(dir_ / "Array.json"));
  ASSERT_TRUE(host.infoDictionaryProblem());
  EXPECT_TRUE(host.loadInfoDictionary(dir_ / "Good.json"));
  EXPECT_EQ(host.infoDictionaryProblem(), std::nullopt);
  EXPECT_FALSE(host.loadInfoDictionary(dir_ / "Array.json"));
  host.setInfoDictionary({{"CFBundleName", "In code"}});
  EXPECT_EQ(host.infoDictionaryProblem(), std::nullopt);
}

}  // namespace
