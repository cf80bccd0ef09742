#include "Services/Crypto/ImageID.h"

#include <cryptopp/base64.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include "Services/Crypto/CryptoSettings.h"

namespace ztk::detail {

namespace {

// "AAAAAQ.": the unpadded Base64URL form of the key number 1 as four big-endian bytes.
const std::string& keyPrefix() {
  static const std::string prefix = [] {
    const CryptoPP::byte keyNumber[4] = {0, 0, 0, 1};
    std::string text;
    CryptoPP::Base64URLEncoder encoder(new CryptoPP::StringSink(text), false);
    encoder.Put(keyNumber, sizeof keyNumber);
    encoder.MessageEnd();
    return text + ".";
  }();
  return prefix;
}

}  // namespace

std::optional<std::string> ImageID::fromUrl(const std::optional<std::string>& url) {
  if (!url || url->empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(url->data());

  std::string identifier = keyPrefix();
  CryptoPP::Base64URLEncoder encoder(new CryptoPP::StringSink(identifier), false);
  encoder.Put(bytes, url->size());

  CryptoPP::HMAC<CryptoPP::SHA256> mac(settings::imageIdKey.data(), settings::imageIdKey.size());
  CryptoPP::byte tag[CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE];
  mac.CalculateDigest(tag, bytes, url->size());
  encoder.Put(tag, sizeof tag);
  encoder.MessageEnd();
  return identifier;
}

}  // namespace ztk::detail
