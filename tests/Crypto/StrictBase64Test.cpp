#include <gtest/gtest.h>

#include "Services/Crypto/StrictBase64.h"

namespace ztk::detail {
namespace {

struct Case {
  const char* text;
  std::optional<std::string> bytes;
};

TEST(StrictBase64Test, DecodesOnlyStrictStandardBase64) {
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"Zg=", std::nullopt},       // length not a multiple of 4
      {"Zg", std::nullopt},        // padding removed
      {"Zm9v====", std::nullopt},  // padding added
      {"Z===", std::nullopt},      // three padding characters
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Zg=a", std::nullopt},      // padding before the end
      {"Zm9v\n", std::nullopt},    // line break
      {"Zm9v\r\nZm9v", std::nullopt},
      {" Zm9v", std::nullopt},  // space
      {"Zm-v", std::nullopt},   // URL alphabet
      {"Zm_v", std::nullopt},
      {"Zm9\xc3\xa4", std::nullopt},  // non-ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(decodeStrictBase64(c.text), c.bytes);
  }
  EXPECT_EQ(decodeStrictBase64(std::string("Zm9\0", 4)), std::nullopt);
}

TEST(StrictBase64Test, EncodesWithPaddingAndNoLineBreaks) {
  const std::string bytes(200, '\xff');
  const std::string text = encodeBase64(bytes);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.size(), 268u);
  EXPECT_EQ(text.substr(text.size() - 2), "8=");
  EXPECT_EQ(decodeStrictBase64(text), bytes);
  EXPECT_EQ(encodeBase64("f"), "Zg==");
}

}  // namespace
}  // namespace ztk::detail
