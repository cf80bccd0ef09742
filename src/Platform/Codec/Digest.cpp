#include "Platform/Codec/Digest.h"

#include <cryptopp/sha.h>

namespace ztk::platform {

std::string sha256Hex(std::string_view bytes, HexLetters letters) {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  const char* hex = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (auto byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
  }
  return text;
}

}  // namespace ztk::platform
