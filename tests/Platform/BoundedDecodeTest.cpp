// JSON and CBOR from outside: nesting and claimed sizes are checked before anything is
// built, at exactly the bound, and valid input within it decodes as the library would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Codec/BoundedDecode.h"

namespace ztk::platform {
namespace {

std::string nestedJson(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::vector<std::uint8_t> nestedCbor(std::size_t depth) {
  std::vector<std::uint8_t> out(depth - 1, 0x81);  // arrays of one element
  out.push_back(0x80);                             // the innermost, empty
  return out;
}

TEST(BoundedDecode, JsonNestingIsCountedOutsideTexts) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {nestedJson(MaxDecodeDepth), true},
      {nestedJson(MaxDecodeDepth + 1), false},
      {R"({"a":)" + nestedJson(MaxDecodeDepth - 1) + "}", true},
      {R"({"a":)" + nestedJson(MaxDecodeDepth) + "}", false},
      {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])",
       true},
      // an escaped quote does not end the text, so the brackets after it are still inside
      {"[\"\\\"" + std::string(MaxDecodeDepth + 1, '[') + "\"]", true},
      {"\"text\"", true},
      {"3", true},
      {"[1,", false},
      {"", false},
      {"\"\xFF\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto value = parseBoundedJson(c.text);
    EXPECT_EQ(value.has_value(), c.accepted);
    if (value) {
      EXPECT_EQ(*value, Json::parse(c.text));
    }
  }
}

TEST(BoundedDecode, CborIsCheckedBeforeItIsDecoded) {
  const Json sample = {{"text", "h\xC3\xA9"},
                       {"bytes", Json::binary({0, 1, 255})},
                       {"list", {1, -2, 3.5, true, false, nullptr}},
                       {"big", 18446744073709551615ull}};
  const std::vector<std::uint8_t> encoded = Json::to_cbor(sample);
  std::vector<std::uint8_t> trailing = encoded;
  trailing.push_back(0x00);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"what the library writes", encoded, true},
      {"nesting at the bound", nestedCbor(MaxDecodeDepth), true},
      {"nesting past the bound", nestedCbor(MaxDecodeDepth + 1), false},
      {"an array claiming 2^59 elements", bytes({0x9B, 0x08, 0, 0, 0, 0, 0, 0, 0}), false},
      {"a map claiming more pairs than bytes", bytes({0xA2, 0x61, 0x61, 0x01}), false},
      {"a text longer than the input", bytes({0x65, 0x61}), false},
      {"a text that is not UTF-8", bytes({0x62, 0xC3, 0x28}), false},
      {"an argument cut short", bytes({0x19, 0x01}), false},
      {"indefinite length", bytes({0x9F, 0x01, 0xFF}), false},
      {"a tag", bytes({0xC1, 0x01}), false},
      {"undefined", bytes({0xF7}), false},
      {"a one-byte simple value", bytes({0xF8, 0x20}), false},
      {"a half float", bytes({0xF9, 0x3C, 0x00}), true},
      {"bytes after the item", trailing, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto value = decodeBoundedCbor(c.input);
    EXPECT_EQ(value.has_value(), c.accepted);
    if (value) {
      EXPECT_EQ(*value, Json::from_cbor(c.input));
    }
  }
}

}  // namespace
}  // namespace ztk::platform
