#include "Common/NSStringAdditions.h"

#include <array>

namespace ztk::detail {

namespace {

// The UTF-8 forms of the Unicode White_Space characters above ASCII.
constexpr std::array<std::string_view, 18> wideWhiteSpace{"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                          "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                          "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
constexpr std::string_view ideographicSpace = "\u3000";

bool isAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the whitespace character at the start of `text`, 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text) {
  if (isAsciiWhiteSpace(text.front())) return 1;
  if (text.starts_with(ideographicSpace)) return ideographicSpace.size();
  for (auto space : wideWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

bool isNullOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

bool isNullOrWhiteSpace(const std::optional<std::string>& text) { return !text || isWhiteSpace(*text); }

bool isWhiteSpace(std::string_view text) {
  // Whitespace at both ends that meets in the middle is whitespace throughout.
  while (!text.empty()) {
    const std::size_t length = whiteSpaceAt(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator,
                                                     std::size_t count) {
  std::vector<std::string> parts;
  if (count == 0) return parts;
  std::size_t from = 0;
  while (!separator.empty() && parts.size() < count - 1) {
    const std::size_t match = text.find(separator, from);
    if (match == std::string_view::npos) break;
    parts.emplace_back(text.substr(from, match - from));
    from = match + separator.size();
  }
  parts.emplace_back(text.substr(from));
  return parts;
}

}  // namespace ztk::detail
