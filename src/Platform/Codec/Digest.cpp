#include "Platform/Codec/Digest.h"

#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

namespace ztk::platform {

namespace {

std::string hexOf(const CryptoPP::byte (&digest)[CryptoPP::SHA256::DIGESTSIZE], HexLetters letters) {
  const char* hex = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (auto byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
  }
  return text;
}

const CryptoPP::byte* bytesOf(std::string_view text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

}  // namespace

std::string sha256Hex(std::string_view bytes, HexLetters letters) {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, bytesOf(bytes), bytes.size());
  return hexOf(digest, letters);
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(bytesOf(key), key.size());
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  mac.CalculateDigest(digest, bytesOf(message), message.size());
  return hexOf(digest, HexLetters::Lower);
}

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  CryptoPP::OS_GenerateRandomBlock(false, reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
  return bytes;
}

}  // namespace ztk::platform
