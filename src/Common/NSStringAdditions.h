#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztk::detail {

// True for none and the empty text.
bool isNullOrEmpty(const std::optional<std::string>& text);
// True for none and for text that isWhiteSpace() accepts.
bool isNullOrWhiteSpace(const std::optional<std::string>& text);
// True when nothing is left after trimming Unicode whitespace and line breaks from both
// ends of the UTF-8 text; the empty text included.
bool isWhiteSpace(std::string_view text);

// At most `count` parts: the parts between the first count - 1 occurrences of the
// separator, then the rest of the text (which may still hold separators). Count 0 gives
// no parts; an empty separator never matches.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator,
                                                     std::size_t count);

}  // namespace ztk::detail
