#include "Services/Crypto/StrictBase64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace ztk::detail {

namespace {

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isStrictBase64(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return false;
  }
  return true;
}

}  // namespace

std::string encodeBase64(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource source(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

std::optional<std::string> decodeStrictBase64(const std::string& text) {
  if (!isStrictBase64(text)) return std::nullopt;
  std::string bytes;
  CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

}  // namespace ztk::detail
