// The SDK's version as a host sees it: the macros of the headers it is built with and the
// functions of the library it runs with, both from the project's version.
#include <gtest/gtest.h>

#include <string>

#include "ZandrelTetherKit/ZandrelTetherKit.h"

namespace {

TEST(Version, TheLibraryTellsTheVersionOfItsHeaders) {
  EXPECT_EQ(ztk::versionMajor(), ZTK_VERSION_MAJOR);
  EXPECT_EQ(ztk::versionMinor(), ZTK_VERSION_MINOR);
  EXPECT_EQ(ztk::versionPatch(), ZTK_VERSION_PATCH);
  EXPECT_STREQ(ztk::versionString(), ZTK_VERSION_STRING);
  EXPECT_EQ(std::string(ZTK_VERSION_STRING), std::to_string(ZTK_VERSION_MAJOR) + "." +
                                                 std::to_string(ZTK_VERSION_MINOR) + "." +
                                                 std::to_string(ZTK_VERSION_PATCH));
  // A version a host can compare with: the SONAME's major version is 1.
  EXPECT_GE(ZTK_VERSION_MAJOR, 1);
}

}  // namespace
