#pragma once

#include <optional>
#include <string>

namespace ztk::detail {

// Standard Base64 (RFC 4648 section 4: "+" and "/", "=" padding, no line breaks).
std::string encodeBase64(const std::string& bytes);

// The bytes of a standard Base64 text, or none unless the text is made only of the alphabet,
// its length is a multiple of 4 and "=" appears only as one or two final padding characters.
// The library's own decoder skips characters outside the alphabet, so the text is checked
// before it is decoded.
std::optional<std::string> decodeStrictBase64(const std::string& text);

}  // namespace ztk::detail
