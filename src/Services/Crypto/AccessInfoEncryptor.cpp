#include "Services/Crypto/AccessInfoEncryptor.h"

#include <cryptopp/algparam.h>
#include <cryptopp/asn.h>
#include <cryptopp/oids.h>

#include <mutex>

#include "Services/Crypto/AccessInfoScheme.h"
#include "Services/Crypto/CryptoSettings.h"
#include "Services/Crypto/ThreadRandomPool.h"

namespace ztk::detail {

namespace {

using Encryptor = AccessInfoScheme::Encryptor;

// What the library makes on first use and then shares between threads: the curves' table,
// filled on the first lookup of a curve by its object identifier, and the scheme's
// algorithm objects, made by its Singleton, which publishes a new object before the fence
// meant to order its construction, so that another thread may find it unfinished. All of
// them are made here, once in the process, before any thread builds its encryptor; the
// threads after only read them.
void makeTheSharedObjectsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group;
    group.Initialize(CryptoPP::ASN1::secp384r1());
    CryptoPP::Singleton<AccessInfoKeyAgreement>().Ref();
    CryptoPP::Singleton<AccessInfoKeyDerivation>().Ref();
    CryptoPP::Singleton<AccessInfoSymmetricStage>().Ref();
  });
}

// The encryptor over the back-end's public point on secp384r1, with the group's and the
// point's precomputation done once. Points are written uncompressed.
Encryptor EncryptorInitializer() {
  makeTheSharedObjectsOnce();
  const CryptoPP::Integer x(settings::backendPublicKeyX.data(), settings::backendPublicKeyX.size());
  const CryptoPP::Integer y(settings::backendPublicKeyY.data(), settings::backendPublicKeyY.size());
  Encryptor encryptor;
  encryptor.AccessKey().Initialize(CryptoPP::ASN1::secp384r1(), CryptoPP::ECP::Point(x, y));
  encryptor.AccessKey().AccessGroupParameters().SetPointCompression(false);
  encryptor.AccessKey().Precompute();
  return encryptor;
}

// The parameters every encryption needs; the library complains if one is left unread.
CryptoPP::AlgorithmParameters AlgorithmParametersInitializer() {
  return CryptoPP::MakeParameters(CryptoPP::Name::KeyDerivationParameters(),
                                  CryptoPP::ConstByteArrayParameter(settings::keyDerivationParameters.data(),
                                                                    settings::keyDerivationParameters.size()),
                                  true)(
      CryptoPP::Name::EncodingParameters(),
      CryptoPP::ConstByteArrayParameter(settings::encodingParameters.data(), settings::encodingParameters.size()),
      true);
}

std::string encrypt(const std::string& plaintext) {
  CryptoPP::AutoSeededRandomPool& rng = threadRandomPool();
  thread_local const Encryptor encryptor = EncryptorInitializer();
  thread_local const CryptoPP::AlgorithmParameters parameters = AlgorithmParametersInitializer();

  std::string body;
  CryptoPP::StringSource source(
      plaintext, true,
      new PK_EncryptorFilterWithParameters(encryptor.CreateEncryptionFilter(rng, nullptr, parameters),
                                           new CryptoPP::StringSink(body)));
  return body;
}

}  // namespace

std::string AccessInfoEncryptor::encryptWithData(const std::string& data) { return encrypt(data); }

std::string AccessInfoEncryptor::encryptWithString(const std::string& text) { return encrypt(text); }

}  // namespace ztk::detail
