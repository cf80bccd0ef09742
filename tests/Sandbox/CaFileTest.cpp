// The sandbox's CA file in a shared folder: held while the sandbox runs, and never written
// through a link or into anything but a regular file that another user may have put there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Sandbox/CaFile.h"
#include "Store/TempDirectory.h"

namespace ztk::sandbox {
namespace {

using test::readFile;
using test::TempDirectory;
using test::writeFile;

TEST(SandboxCaFile, IsHeldUntilItsSandboxEnds) {
  TempDirectory folder;
  const auto path = folder.path() / "ca.pem";
  {
    const CaFile held(path);
    held.write("first");
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(test::modeOf(path), 0644u);
    try {
      CaFile again(path);
      ADD_FAILURE() << "a second hold";
    } catch (const CaFile::Refused& refused) {
      EXPECT_NE(std::string(refused.what()).find("another ztk-sandbox is running"), std::string::npos)
          << refused.what();
    }
    EXPECT_EQ(readFile(path), "first");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ca.pem.lock"));
  const CaFile next(path);
  next.write("second");
  EXPECT_EQ(readFile(path), "second");
  EXPECT_EQ(readFile(path.string() + ".lock"), "") << "the lock file holds nothing";
}

TEST(SandboxCaFile, RefusesAPathThatHoldsNoRegularFile) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& ca, const std::filesystem::path& victim)> plant;
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"a link at the CA file", [](const fs::path& ca, const fs::path& victim) { fs::create_symlink(victim, ca); }},
      {"a dangling link at the CA file",
       [](const fs::path& ca, const fs::path& victim) { fs::create_symlink(victim.string() + ".new", ca); }},
      {"a folder at the CA file", [](const fs::path& ca, const fs::path&) { fs::create_directory(ca); }},
      {"a FIFO at the CA file", [](const fs::path& ca, const fs::path&) { ASSERT_EQ(::mkfifo(ca.c_str(), 0644), 0); }},
      {"a link at the lock file",
       [](const fs::path& ca, const fs::path& victim) { fs::create_symlink(victim, ca.string() + ".lock"); }},
      {"a FIFO at the lock file",
       [](const fs::path& ca, const fs::path&) { ASSERT_EQ(::mkfifo((ca.string() + ".lock").c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    TempDirectory folder;
    const auto ca = folder.path() / "ca.pem";
    const auto victim = folder.path() / "victim";
    writeFile(victim, "keep");
    c.plant(ca, victim);
    try {
      CaFile held(ca);
      held.write("pem");
      ADD_FAILURE() << c.what << ": held and written";
    } catch (const CaFile::Refused& refused) {
      EXPECT_NE(std::string(refused.what()).find("not a regular file"), std::string::npos)
          << c.what << ": " << refused.what();
    }
    EXPECT_EQ(readFile(victim), "keep") << c.what;
    EXPECT_FALSE(fs::exists(victim.string() + ".new")) << c.what;
  }

  // A link put at the path while the sandbox holds it is not written through either.
  TempDirectory folder;
  const auto ca = folder.path() / "ca.pem";
  writeFile(folder.path() / "victim", "keep");
  const CaFile held(ca);
  std::filesystem::create_symlink(folder.path() / "victim", ca);
  EXPECT_THROW(held.write("pem"), CaFile::Refused);
  EXPECT_EQ(readFile(folder.path() / "victim"), "keep");
}

}  // namespace
}  // namespace ztk::sandbox
