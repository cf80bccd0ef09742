// The user defaults: how each kind of stored value reads as text, boolean and integer,
// persistence through the typed settings, atomic replace and a damaged or foreign file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/UserDefaults.h"
#include "Store/TempDirectory.h"

namespace ztk::platform {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::TempDirectory;
using test::writeFile;

constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();

class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "config" / "ZandrelTetherKit"; }
  fs::path file() const { return dir() / UserDefaults::FileName; }
  void storeRaw(const std::string& contents) {
    fs::create_directories(dir());
    writeFile(file(), contents);
  }
  TempDirectory temp_;
};

TEST_F(UserDefaultsTest, EachKindReadsByOneRule) {
  struct Case {
    const char* json;  // the stored value, as JSON text
    std::string text;
    bool boolean;
    std::int64_t integer;
  };
  const std::vector<Case> cases = {
      {R"("hello")", "hello", false, 0},
      {R"("12")", "12", false, 0},
      {R"("")", "", false, 0},
      {"42", "42", true, 42},
      {"0", "0", false, 0},
      {"-7", "-7", true, -7},
      {"true", "1", true, 1},
      {"false", "0", false, 0},
      {"2.75", "2.75", true, 2},
      {"-2.75", "-2.75", true, -2},
      {"0.25", "0.25", true, 0},
      {"1e300", "1e+300", true, Max},
      {"-1e300", "-1e+300", true, Min},
      {"18446744073709551615", "18446744073709551615", true, Max},
      {"null", "", false, 0},
      {"[1]", "", false, 0},
      {R"({"a":1})", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    storeRaw(std::string(R"({"key":)") + c.json + "}");
    UserDefaults defaults(dir());
    EXPECT_EQ(defaults.stringValue("key"), c.text);
    EXPECT_EQ(defaults.boolValue("key"), c.boolean);
    EXPECT_EQ(defaults.integerValue("key"), c.integer);
    EXPECT_EQ(defaults.stringValue("missing"), "");
    EXPECT_FALSE(defaults.boolValue("missing"));
    EXPECT_EQ(defaults.integerValue("missing"), 0);
  }
}

TEST_F(UserDefaultsTest, SettersWriteThroughToDisk) {
  auto defaults = std::make_shared<UserDefaults>(dir());
  detail::SharedSettings settings(defaults);
  settings.setStringValue("ztk.UDID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  settings.setBoolValue("flag", true);
  settings.setIntValue("count", Min);

  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_FALSE(fs::exists(dir() / "user-defaults.json.tmp"));

  detail::SharedSettings reread(std::make_shared<UserDefaults>(dir()));
  EXPECT_EQ(reread.getStringValue("ztk.UDID"), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  EXPECT_TRUE(reread.getBoolValue("flag"));
  EXPECT_EQ(reread.getIntValue("count"), Min);

  settings.setStringValue("ztk.UDID", "replaced");
  EXPECT_EQ(detail::SharedSettings(std::make_shared<UserDefaults>(dir())).getStringValue("ztk.UDID"), "replaced");
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndValuesStartEmpty) {
  const std::vector<std::string> files = {
      "{not json",
      "[1,2]",
      "\"text\"",
      "",
      // deep enough that writing it back would overflow the stack
      R"({"deep":)" + std::string(59000, '[') + std::string(59000, ']') + "}",
      R"({"big":")" + std::string(UserDefaults::MaxFileBytes, 'x') + R"("})",
  };
  for (const auto& contents : files) {
    SCOPED_TRACE(contents.substr(0, 20));
    fs::remove_all(dir());
    storeRaw(contents);
    UserDefaults defaults(dir());
    EXPECT_EQ(defaults.stringValue("key"), "");
    defaults.setString("key", "value");
    EXPECT_TRUE(defaults.synchronize());

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path().filename().string().starts_with("user-defaults.json.corrupt-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), contents);
    EXPECT_EQ(UserDefaults(dir()).stringValue("key"), "value");
  }
}

TEST_F(UserDefaultsTest, FileThatCannotBeReadIsNeverOverwritten) {
  const fs::path target = temp_.path() / "someone-elses-file";
  writeFile(target, R"({"key":"theirs"})");
  fs::create_directories(dir());
  fs::create_symlink(target, file());

  UserDefaults defaults(dir());
  EXPECT_EQ(defaults.stringValue("key"), "") << "a link is not followed";
  defaults.setString("key", "ours");
  EXPECT_EQ(defaults.stringValue("key"), "ours") << "the value stays readable in this process";
  EXPECT_FALSE(defaults.synchronize());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(readFile(target), R"({"key":"theirs"})");
}

}  // namespace
}  // namespace ztk::platform
