#pragma once

#include <string>
#include <string_view>

namespace ztk::platform {

enum class HexLetters { Lower, Upper };

// The SHA-256 digest of `bytes` as 64 hexadecimal digits, with letters in the case asked for
// (the names made from it are stored, so each caller keeps its own).
std::string sha256Hex(std::string_view bytes, HexLetters letters = HexLetters::Lower);

}  // namespace ztk::platform
