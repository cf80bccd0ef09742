#pragma once

// The integrated encryption scheme of credential-bearing request bodies, assembled from the
// library's discrete-log scheme templates: ephemeral-static Diffie-Hellman on P-384 (no
// cofactor multiplication), KDF2 over SHA-256 fed with the shared point's x-coordinate only,
// and the symmetric stage below (AES-256-CBC with PKCS #7 padding, then HMAC-SHA256).

#include <cryptopp/aes.h>
#include <cryptopp/argnames.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/pubkey.h>
#include <cryptopp/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace ztk::detail {

// Symmetric stage of the scheme. The derived key is KEYBITS / 8 bytes of cipher key followed by
// MACKEYBITS / 8 bytes of MAC key. Encryption writes the CBC ciphertext of the plaintext under
// a zero IV with PKCS #7 padding (a whole block of padding for a multiple of the block size),
// then the MAC of that ciphertext followed by the "EncodingParameters" bytes (no length field).
// The fixed IV is sound because every message has its own key, derived from a new ephemeral key.
template <class MODE, unsigned int KEYBITS, class MAC, unsigned int MACKEYBITS>
class DL_EncryptionAlgorithm_Custom : public CryptoPP::DL_SymmetricEncryptionAlgorithm {
 public:
  static constexpr std::size_t cipherKeyLength = KEYBITS / 8;
  static constexpr std::size_t macKeyLength = MACKEYBITS / 8;
  static constexpr std::size_t tagLength = MAC::DIGESTSIZE;

  ~DL_EncryptionAlgorithm_Custom() override = default;

  bool ParameterSupported(const char* name) const override {
    return std::strcmp(name, CryptoPP::Name::EncodingParameters()) == 0;
  }

  std::size_t GetSymmetricKeyLength(std::size_t) const override { return cipherKeyLength + macKeyLength; }

  std::size_t GetSymmetricCiphertextLength(std::size_t plaintextLength) const override {
    return blockSize() * (plaintextLength / blockSize() + 1) + tagLength;
  }

  std::size_t GetMaxSymmetricPlaintextLength(std::size_t ciphertextLength) const override {
    const std::size_t rounded = CryptoPP::RoundUpToMultipleOf(ciphertextLength, blockSize());
    return rounded < tagLength ? 0 : rounded - tagLength;
  }

  void SymmetricEncrypt(CryptoPP::RandomNumberGenerator&, const CryptoPP::byte* key, const CryptoPP::byte* plaintext,
                        std::size_t plaintextLength, CryptoPP::byte* ciphertext,
                        const CryptoPP::NameValuePairs& parameters) const override {
    CryptoPP::ConstByteArrayParameter encodingParameters;
    parameters.GetValue(CryptoPP::Name::EncodingParameters(), encodingParameters);

    const std::size_t cipherLength = GetSymmetricCiphertextLength(plaintextLength) - tagLength;
    typename MODE::Encryption cipher;
    const std::vector<CryptoPP::byte> iv(blockSize(), 0);
    cipher.SetKeyWithIV(key, cipherKeyLength, iv.data(), iv.size());
    CryptoPP::ArraySource source(
        plaintext, plaintextLength, true,
        new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::ArraySink(ciphertext, cipherLength),
                                                 CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));

    MAC mac(key + cipherKeyLength, macKeyLength);
    mac.Update(ciphertext, cipherLength);
    mac.Update(encodingParameters.begin(), encodingParameters.size());
    mac.Final(ciphertext + cipherLength);
  }

  // The exact inverse of SymmetricEncrypt: the tag is checked (in constant time) before
  // anything is decrypted. A wrong length, tag or padding gives an invalid result.
  CryptoPP::DecodingResult SymmetricDecrypt(const CryptoPP::byte* key, const CryptoPP::byte* ciphertext,
                                            std::size_t ciphertextLength, CryptoPP::byte* plaintext,
                                            const CryptoPP::NameValuePairs& parameters) const override {
    if (ciphertextLength < blockSize() + tagLength || (ciphertextLength - tagLength) % blockSize() != 0) {
      return CryptoPP::DecodingResult();
    }
    const std::size_t cipherLength = ciphertextLength - tagLength;

    CryptoPP::ConstByteArrayParameter encodingParameters;
    parameters.GetValue(CryptoPP::Name::EncodingParameters(), encodingParameters);
    MAC mac(key + cipherKeyLength, macKeyLength);
    mac.Update(ciphertext, cipherLength);
    mac.Update(encodingParameters.begin(), encodingParameters.size());
    if (!mac.Verify(ciphertext + cipherLength)) return CryptoPP::DecodingResult();

    try {
      typename MODE::Decryption cipher;
      const std::vector<CryptoPP::byte> iv(blockSize(), 0);
      cipher.SetKeyWithIV(key, cipherKeyLength, iv.data(), iv.size());
      std::string recovered;
      CryptoPP::ArraySource source(
          ciphertext, cipherLength, true,
          new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(recovered),
                                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
      if (!recovered.empty()) std::memcpy(plaintext, recovered.data(), recovered.size());
      return CryptoPP::DecodingResult(recovered.size());
    } catch (const CryptoPP::Exception&) {
      return CryptoPP::DecodingResult();
    }
  }

 private:
  static std::size_t blockSize() {
    static const std::size_t size = typename MODE::Encryption().MandatoryBlockSize();
    return size;
  }
};

using AccessInfoSymmetricStage =
    DL_EncryptionAlgorithm_Custom<CryptoPP::CBC_Mode<CryptoPP::AES>, 256, CryptoPP::HMAC<CryptoPP::SHA256>, 256>;
using AccessInfoKeyAgreement =
    CryptoPP::DL_KeyAgreementAlgorithm_DH<CryptoPP::ECP::Point, CryptoPP::NoCofactorMultiplication>;
using AccessInfoKeyDerivation =
    CryptoPP::DL_KeyDerivationAlgorithm_P1363<CryptoPP::ECP::Point, false, CryptoPP::P1363_KDF2<CryptoPP::SHA256>>;

// The scheme's options; the library calls its encryptor and decryptor "ECIES" over these.
struct AccessInfoScheme : public CryptoPP::DL_ES<CryptoPP::DL_Keys_EC<CryptoPP::ECP>, AccessInfoKeyAgreement,
                                                 AccessInfoKeyDerivation, AccessInfoSymmetricStage, AccessInfoScheme> {
  static std::string StaticAlgorithmName() { return "ECIES"; }
};

// A pass-through filter around the encryption filter that an encryptor made with its
// parameters, so that those parameters reach every encryption; the wrapped filter's output
// goes on to the attachment. The base owns the wrapped filter and deletes it.
class PK_EncryptorFilterWithParameters : public CryptoPP::SimpleProxyFilter {
 public:
  PK_EncryptorFilterWithParameters(CryptoPP::BufferedTransformation* encryptionFilter,
                                   CryptoPP::BufferedTransformation* attachment)
      : SimpleProxyFilter(encryptionFilter, attachment) {}
  ~PK_EncryptorFilterWithParameters() override = default;
};

}  // namespace ztk::detail
