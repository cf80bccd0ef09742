#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztk::detail {

// Percent-encodes the UTF-8 text for a URL query: letters, digits and
// - . _ ~ ! $ & ' ( ) * + , ; = : @ / ? are kept, every other byte becomes %XX
// (upper-case hex). None when the text is not valid UTF-8.
std::optional<std::string> escapeDataString(std::string_view text);

// Percent-encodes the text as one URL path segment, so that an identifier or a search term
// can neither leave its segment nor change the path it is placed in: as escapeDataString,
// but "/" and "?" are encoded too, and a segment that is exactly "." or ".." is written as
// "%2E" or "%2E%2E" so that no URL parser resolves it. Bytes that are not valid UTF-8 are
// encoded one by one; the result is always a segment.
std::string escapePathSegment(std::string_view text);

}  // namespace ztk::detail
