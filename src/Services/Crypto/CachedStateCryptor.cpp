#include "Services/Crypto/CachedStateCryptor.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>

#include <cstdint>
#include <span>

#include "Common/JsonConvert.h"
#include "Services/Crypto/CryptoSettings.h"
#include "Services/Crypto/StrictBase64.h"
#include "Services/Crypto/ThreadRandomPool.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {

namespace {

// The version-1 key stays in this file: nothing else needs it.
const CryptoPP::byte* cachedStateKey() { return settings::cachedStateKey.data(); }
constexpr std::size_t cachedStateKeyLength = settings::cachedStateKey.size();

}  // namespace

const CachedStateCryptorV1 cryptorV1;

std::string CachedStateCryptorV1::encrypt(const std::string& plaintext) const {
  CryptoPP::byte iv[ivLength];
  threadRandomPool().GenerateBlock(iv, sizeof iv);

  CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
  gcm.SetKeyWithIV(cachedStateKey(), cachedStateKeyLength, iv, sizeof iv);

  std::string output(reinterpret_cast<const char*>(iv), sizeof iv);
  CryptoPP::StringSource source(
      plaintext, true,
      new CryptoPP::AuthenticatedEncryptionFilter(gcm, new CryptoPP::StringSink(output), false, tagLength));
  return output;
}

std::string CachedStateCryptorV1::decrypt(const std::string& ciphertext) const {
  if (ciphertext.size() < ivLength + tagLength) {
    throw CryptoPP::InvalidArgument("CachedStateCryptorV1: ciphertext shorter than IV and tag");
  }
  const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(ciphertext.data());

  CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
  gcm.SetKeyWithIV(cachedStateKey(), cachedStateKeyLength, bytes, ivLength);

  // The filter checks the tag at the end of the message and throws when it does not match;
  // the plaintext collected so far is then dropped with this function's frame.
  std::string plaintext;
  CryptoPP::AuthenticatedDecryptionFilter filter(
      gcm, new CryptoPP::StringSink(plaintext),
      CryptoPP::AuthenticatedDecryptionFilter::MAC_AT_END | CryptoPP::AuthenticatedDecryptionFilter::THROW_EXCEPTION,
      tagLength);
  CryptoPP::StringSource source(bytes + ivLength, ciphertext.size() - ivLength, true, new CryptoPP::Redirector(filter));
  return plaintext;
}

const ICachedStateCryptor& getCryptor(std::int32_t version) {
  if (version == 1) return cryptorV1;
  throw Exception("NSGenericException", "Unsupported version", {{"version", version}});
}

std::optional<std::string> CachedStateCryptor::encryptDictionary(std::int32_t version, const Json& storedForm) {
  if (storedForm.is_null()) return std::nullopt;
  // The project's serializer: a state it cannot write (a text that is not UTF-8) gives none.
  const auto plaintext = JsonConvert::serializeToData(storedForm);
  if (!plaintext) return std::nullopt;
  return encodeBase64(getCryptor(version).encrypt(std::string(plaintext->begin(), plaintext->end())));
}

std::optional<Json> CachedStateCryptor::decryptDictionary(std::int32_t version,
                                                          const std::optional<std::string>& cachedState) noexcept {
  if (!cachedState) return std::nullopt;
  try {
    const auto bytes = decodeStrictBase64(*cachedState);
    if (!bytes) return std::nullopt;
    const std::string plaintext = getCryptor(version).decrypt(*bytes);
    return JsonConvert::deserializeFromData(
        std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ztk::detail
