// Which host application a process keeps state for: the identifier as one safe, distinct path
// component, the name the program was started under without a bundle identifier, and an
// identity that stays fixed once the stores have opened.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Store/HostApplication.h"
#include "Store/TempDirectory.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"

namespace ztk::platform {
namespace {

TEST(HostApplicationTest, KeysEscapeEverythingButSafeCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"com.example.App-2_b", "com.example.App-2_b"},
      {".", "%2E"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a/b", "a%2Fb"},
      {"a%2Fb", "a%252Fb"},
      {"../../etc", "%2E.%2F..%2Fetc"},
      {"tab\tline\n", "tab%09line%0A"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"a b~c", "a%20b%7Ec"},
  };
  for (const auto& [identifier, key] : cases) EXPECT_EQ(applicationKey(identifier), key) << identifier;
  EXPECT_EQ(applicationKey(""), "");
}

// Identifiers that a careless escaping would fold together: the escaped form of another, long
// ones that share their beginning, escapes at the cut. Every key is a distinct folder name of
// its own.
TEST(HostApplicationTest, DifferentIdentifiersNeverShareAFolder) {
  const std::string longA(300, 'a');
  std::vector<std::string> identifiers = {"a/b",
                                          "a%2Fb",
                                          "a%252Fb",
                                          ".",
                                          "%2E",
                                          "..",
                                          "%2E.",
                                          "App",
                                          "app",
                                          longA,
                                          longA + "b",
                                          longA + "c",
                                          "x" + longA,
                                          std::string(300, '/'),
                                          std::string(301, '/'),
                                          std::string(35, 'a') + "/" + longA,
                                          std::string(34, 'a') + "/" + longA,
                                          std::string(33, 'a') + "/" + longA};
  test::TempDirectory temp;
  std::set<std::string> keys;
  for (const auto& identifier : identifiers) {
    const std::string key = applicationKey(identifier);
    ASSERT_FALSE(key.empty());
    EXPECT_LE(key.size(), MaxApplicationKeyLength) << identifier;
    EXPECT_NE(key.front(), '.') << identifier;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '%' ||
                  c == '~')
          << identifier;
      // An escape is never cut short by the bound.
      if (c == '%') {
        ASSERT_LT(i + 2, key.size()) << identifier;
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(key[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(key[i + 2])))
            << key;
      }
    }
    EXPECT_TRUE(keys.insert(key).second) << "shared key " << key;
    EXPECT_TRUE(std::filesystem::create_directory(temp.path() / key)) << key;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}),
            static_cast<std::ptrdiff_t>(identifiers.size()));
  // The same identifier gives the same key at every start.
  EXPECT_EQ(applicationKey(longA + "b"), applicationKey(longA + "b"));
}

TEST(HostApplicationTest, WithoutABundleIdentifierTheExecutableNames) {
  EXPECT_EQ(hostApplicationFor("com.example.one", "program"), (HostApplication{"com.example.one", "com.example.one"}));
  EXPECT_EQ(hostApplicationFor(std::nullopt, "program"), (HostApplication{"program", "program"}));
  EXPECT_EQ(hostApplicationFor("", "my prog"), (HostApplication{"my prog", "my%20prog"}));
  EXPECT_EQ(hostApplicationFor(std::nullopt, ""), (HostApplication{"unnamed", "unnamed"}));
  EXPECT_EQ(applicationDirectory("/base", hostApplicationFor("a/b", "")),
            std::filesystem::path("/base/ZandrelTetherKit/apps/a%2Fb"));
  EXPECT_TRUE(applicationDirectory("", hostApplicationFor("a", "")).empty());
  EXPECT_TRUE(applicationDirectory("/base", HostApplication{}).empty());
}

// Where the program started by the test below writes the application it keeps state for.
constexpr const char* IdentityAnswerVariable = "ZTK_TEST_IDENTITY_ANSWER";

TEST(HostApplicationIdentityProcess, Answers) {
  const char* answer = std::getenv(IdentityAnswerVariable);
  if (!answer) GTEST_SKIP() << "Runs only when a test starts it";
  test::writeFile(answer, hostApplication().identifier);
}

// Two links to one program are two programs to their user, and two applications: without a
// bundle identifier each is named as it was started, never by the file both lead to.
TEST(HostApplicationTest, AProgramStartedThroughALinkIsNamedByTheLink) {
  test::TempDirectory temp;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto answer = temp.path() / "answer";
  for (const char* name : {"mail-client", "calendar"}) {
    const auto link = temp.path() / name;
    std::filesystem::create_symlink(self, link);
    ASSERT_TRUE(test::runThisProgram("HostApplicationIdentityProcess.Answers",
                                     {std::string(IdentityAnswerVariable) + "=" + answer.string()}, link.string()));
    EXPECT_EQ(test::readFile(answer), name);
  }
  // Started under its own file's name, a program is named by it.
  ASSERT_TRUE(test::runThisProgram("HostApplicationIdentityProcess.Answers",
                                   {std::string(IdentityAnswerVariable) + "=" + answer.string()}));
  EXPECT_EQ(test::readFile(answer), self.filename().string());
}

// The stores open once per process: an identifier given afterwards is logged and does not
// move this process's state to another application's folders.
TEST(HostApplicationTest, TheIdentifierStaysFixedOnceTaken) {
  test::CapturingLogger::Scope log;
  HostBundle bundle;
  bundle.setInfoDictionary({{"CFBundleIdentifier", "com.example.one"}});
  bundle.setInfoDictionary({{"CFBundleIdentifier", "com.example.first"}});
  EXPECT_FALSE(log->contains("bundle identifier changed"));  // nothing was taken yet
  EXPECT_EQ(bundle.stateIdentifier(), "com.example.first");
  bundle.setInfoDictionary({{"CFBundleIdentifier", "com.example.first"}, {"CFBundleName", "Host"}});
  EXPECT_FALSE(log->contains("bundle identifier changed"));
  bundle.setInfoDictionary({{"CFBundleIdentifier", "com.example.other"}});
  EXPECT_EQ(bundle.stateIdentifier(), "com.example.first");
  EXPECT_TRUE(log->contains("keeps the state of 'com.example.first'"));

  for (const Json& info : {Json(nullptr), Json{{"CFBundleIdentifier", ""}}, Json{{"CFBundleIdentifier", 7}}}) {
    HostBundle none;
    none.setInfoDictionary(info);
    EXPECT_EQ(none.stateIdentifier(), std::nullopt) << info.dump();
  }
}

}  // namespace
}  // namespace ztk::platform
