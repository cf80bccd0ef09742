#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ztk::platform {

enum class HexLetters { Lower, Upper };

// The SHA-256 digest of `bytes` as 64 hexadecimal digits, with letters in the case asked for
// (the names made from it are stored, so each caller keeps its own).
std::string sha256Hex(std::string_view bytes, HexLetters letters = HexLetters::Lower);

// The HMAC-SHA-256 of `message` under `key` as 64 lower-case hexadecimal digits: a digest that
// only a holder of the key can make, or match to a guessed message.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

// `count` bytes from the operating system's random source.
std::string randomBytes(std::size_t count);

}  // namespace ztk::platform
