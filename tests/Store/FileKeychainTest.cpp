// The file store's own promises: private permissions, no links followed, atomic replace,
// recovery from a damaged file, and one consistent store across processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Store/FileKeychain.h"
#include "Store/TempDirectory.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::TempDirectory;
using test::writeFile;

KeychainItem makeItem(const std::string& account, const std::string& data = "secret") {
  KeychainItem item;
  item.service = "svc";
  item.account = account;
  item.data = KeychainBytes(data.begin(), data.end());
  return item;
}

KeychainQuery everything() {
  KeychainQuery query;
  query.service = "svc";
  query.limit = KeychainMatchLimit::All;
  return query;
}

std::vector<std::string> asideFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    auto name = entry.path().filename().string();
    if (name.starts_with("keychain.corrupt-")) names.push_back(name);
  }
  return names;
}

class FileKeychainTest : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "data" / "ZandrelTetherKit"; }
  fs::path file() const { return dir() / FileKeychain::FileName; }
  TempDirectory temp_;
};

TEST_F(FileKeychainTest, CreatesPrivateDirectoryAndFiles) {
  mode_t previous = ::umask(022);
  FileKeychain keychain(dir());
  KeychainStatus added = keychain.add(makeItem("a"));
  ::umask(previous);
  ASSERT_EQ(added, KeychainStatus::Success);
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(temp_.path() / "data"), 0700u) << "missing parents are created private too";
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(dir() / FileKeychain::LockName), 0600u);
}

TEST_F(FileKeychainTest, NarrowsAWiderDirectoryMode) {
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms(0755));
  FileKeychain keychain(dir());
  ASSERT_EQ(keychain.add(makeItem("a")), KeychainStatus::Success);
  EXPECT_EQ(modeOf(dir()), 0700u);
}

TEST_F(FileKeychainTest, FollowsNoLinks) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  writeFile(elsewhere / "target", "untouched");

  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"the keychain file is a link",
       [&] {
         fs::create_directories(dir());
         fs::create_symlink(elsewhere / "target", file());
       }},
      {"the directory is a link",
       [&] {
         fs::create_directories(dir().parent_path());
         fs::create_directory_symlink(elsewhere, dir());
       }},
      // Opening a FIFO to read would wait for a writer that never comes.
      {"the keychain file is a FIFO",
       [&] {
         fs::create_directories(dir());
         ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp_.path() / "data");
    c.plant();
    FileKeychain keychain(dir());
    std::vector<KeychainItem> results;
    EXPECT_EQ(keychain.copyMatching(everything(), results), KeychainStatus::Failure);
    EXPECT_EQ(keychain.add(makeItem("a")), KeychainStatus::Failure);
    EXPECT_EQ(readFile(elsewhere / "target"), "untouched");
    EXPECT_FALSE(fs::exists(elsewhere / FileKeychain::FileName));
  }
}

TEST_F(FileKeychainTest, ReplacesTheFileAtomically) {
  FileKeychain keychain(dir());
  ASSERT_EQ(keychain.add(makeItem("a")), KeychainStatus::Success);
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // A left-over temporary file, even a link to somebody else's file, is not written through.
  const fs::path victim = temp_.path() / "victim";
  writeFile(victim, "untouched");
  fs::create_symlink(victim, dir() / "keychain.tmp");

  ASSERT_EQ(keychain.add(makeItem("b")), KeychainStatus::Success);
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a change writes a new file and renames it into place";
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "keychain.tmp")));
  EXPECT_EQ(readFile(victim), "untouched");
  EXPECT_EQ(modeOf(file()), 0600u);

  std::vector<KeychainItem> results;
  EXPECT_EQ(FileKeychain(dir()).copyMatching(everything(), results), KeychainStatus::Success);
  EXPECT_EQ(results.size(), 2u) << "another instance reads what was written";
}

TEST_F(FileKeychainTest, MovesADamagedFileAsideAndStartsEmpty) {
  auto cbor = [](const Json& value) {
    auto bytes = Json::to_cbor(value);
    return std::string(bytes.begin(), bytes.end());
  };
  const Json goodItem = {{"service", "svc"}, {"account", "a"},          {"generic", nullptr},
                         {"data", nullptr},  {"synchronizable", false}, {"accessible", "AfterFirstUnlock"}};
  Json itemWithoutAccount = goodItem;
  itemWithoutAccount.erase("account");
  Json itemWithTextData = goodItem;
  itemWithTextData["data"] = "not bytes";
  Json itemWithBadAccount = goodItem;
  itemWithBadAccount["account"] = "\xFF";
  struct Case {
    const char* what;
    std::string contents;
  };
  const std::vector<Case> cases = {
      {"not CBOR at all", "\xFF\xFF garbage"},
      {"an empty file", ""},
      {"a truncated document", cbor({{"version", 1}, {"items", {goodItem}}}).substr(0, 20)},
      {"another format version", cbor({{"version", 2}, {"items", Json::array()}})},
      {"items not a list", cbor({{"version", 1}, {"items", "x"}})},
      {"an item without account", cbor({{"version", 1}, {"items", {goodItem, itemWithoutAccount}}})},
      {"an item whose data is text", cbor({{"version", 1}, {"items", {itemWithTextData}}})},
      {"an array header claiming 2^59 elements", std::string("\x9B\x08\x00\x00\x00\x00\x00\x00\x00", 9)},
      {"arrays nested 130,000 deep", std::string(130000, '\x81') + '\x80'},
      {"an account that is not UTF-8", cbor({{"version", 1}, {"items", {itemWithBadAccount}}})},
      {"more bytes than the store ever reads", std::string(FileKeychain::MaxFileBytes + 1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    fs::create_directories(dir());
    writeFile(file(), c.contents);

    FileKeychain keychain(dir());
    std::vector<KeychainItem> results;
    EXPECT_EQ(keychain.copyMatching(everything(), results), KeychainStatus::ItemNotFound);
    auto aside = asideFiles(dir());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(dir() / aside[0]), c.contents) << "the damaged file is kept for inspection";

    ASSERT_EQ(keychain.add(makeItem("new")), KeychainStatus::Success);
    EXPECT_EQ(keychain.copyMatching(everything(), results), KeychainStatus::Success);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(asideFiles(dir()).size(), 1u);
  }
}

// A file damaged again and again (a disk that keeps failing, a peer that keeps writing junk)
// leaves one copy to inspect, the latest, instead of filling the disk.
TEST_F(FileKeychainTest, KeepsOnlyTheLatestDamagedCopy) {
  fs::create_directories(dir());
  writeFile(dir() / "keychain.corrupt-1", "a copy from long ago");
  writeFile(dir() / "other.corrupt-1", "another file's copy");
  for (const char* damage : {"first damage", "second damage", "third damage"}) {
    SCOPED_TRACE(damage);
    writeFile(file(), damage);
    FileKeychain keychain(dir());
    std::vector<KeychainItem> results;
    EXPECT_EQ(keychain.copyMatching(everything(), results), KeychainStatus::ItemNotFound);
    auto aside = asideFiles(dir());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(dir() / aside[0]), damage);
  }
  EXPECT_EQ(readFile(dir() / "other.corrupt-1"), "another file's copy");
}

TEST_F(FileKeychainTest, ProcessesAddingAtOnceLoseNoItem) {
  constexpr int Processes = 4;
  constexpr int ItemsEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < Processes; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileKeychain keychain(dir());
      int failures = 0;
      for (int i = 0; i < ItemsEach; ++i) {
        if (keychain.add(makeItem(std::to_string(p) + "-" + std::to_string(i))) != KeychainStatus::Success) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<KeychainItem> results;
  ASSERT_EQ(FileKeychain(dir()).copyMatching(everything(), results), KeychainStatus::Success);
  std::set<std::string> accounts;
  for (const auto& item : results) accounts.insert(item.account);
  EXPECT_EQ(accounts.size(), static_cast<std::size_t>(Processes * ItemsEach));
}

}  // namespace
}  // namespace ztk::platform
