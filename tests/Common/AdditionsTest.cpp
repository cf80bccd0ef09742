#include <gtest/gtest.h>

#include "Common/NSStringAdditions.h"
#include "Common/NSURLAdditions.h"

namespace {

using namespace ztk::detail;

TEST(NSStringAdditions, EmptinessAndWhiteSpace) {
  struct Case {
    std::optional<std::string> text;
    bool nullOrEmpty;
    bool nullOrWhiteSpace;
  };
  const Case cases[] = {
      {std::nullopt, true, true},   {"", true, true},
      {" \t\r\n\v\f", false, true}, {"\u00A0\u3000\u2028", false, true},
      {" a ", false, false},        {"\u00A0x", false, false},
      {"\xC2", false, false},  // a cut-off character is not whitespace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(isNullOrEmpty(c.text), c.nullOrEmpty);
    EXPECT_EQ(isNullOrWhiteSpace(c.text), c.nullOrWhiteSpace);
  }
}

TEST(NSStringAdditions, ComponentsSeparatedByStringWithACount) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* separator;
    std::size_t count;
    Parts parts;
  };
  const Case cases[] = {
      {"a|b|c", "|", 0, {}},
      {"a|b|c", "|", 1, {"a|b|c"}},
      {"a|b|c", "|", 2, {"a", "b|c"}},
      {"a|b|c", "|", 3, {"a", "b", "c"}},
      {"a|b|c", "|", 9, {"a", "b", "c"}},
      {"abc", "|", 3, {"abc"}},
      {"a::b::", "::", 5, {"a", "b", ""}},
      {"|", "|", 2, {"", ""}},
      {"abc", "", 3, {"abc"}},
      {"", "|", 2, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(componentsSeparatedByString(c.text, c.separator, c.count), c.parts)
        << c.text << " / " << c.separator << " / " << c.count;
  }
}

TEST(NSURLAdditions, EscapeDataStringKeepsTheQuerySet) {
  struct Case {
    const char* text;
    std::optional<std::string> escaped;
  };
  const Case cases[] = {
      {"filter[updated_gt]", "filter%5Bupdated_gt%5D"},
      {"a&b/c?d=e", "a&b/c?d=e"},
      {"-._~!$'()*+,;=:@", "-._~!$'()*+,;=:@"},
      {"a b#c%d", "a%20b%23c%25d"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\u00E9\U0001F600", "%C3%A9%F0%9F%98%80"},
      {"", ""},
      {"\xFF", std::nullopt},
      {"\xC0\xAF", std::nullopt},      // overlong
      {"\xED\xA0\x80", std::nullopt},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(escapeDataString(c.text), c.escaped) << c.text;
}

TEST(NSURLAdditions, EscapePathSegmentKeepsTheTextInOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc-123_X.y~", "abc-123_X.y~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"../../account", "..%2F..%2Faccount"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a b%2F", "a%20b%252F"},
      {"\u00E9", "%C3%A9"},
      {"\xFF\xC0", "%FF%C0"},  // not UTF-8: still one segment
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escapePathSegment(text), escaped) << text;
}

}  // namespace
