#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztk::detail {

// Percent-encodes the UTF-8 text for a URL query: letters, digits and
// - . _ ~ ! $ & ' ( ) * + , ; = : @ / ? are kept, every other byte becomes %XX
// (upper-case hex). None when the text is not valid UTF-8.
std::optional<std::string> escapeDataString(std::string_view text);

}  // namespace ztk::detail
