#include <cryptopp/base64.h>
#include <cryptopp/hex.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Services/Crypto/AccessInfoEncryptor.h"
#include "Services/Crypto/AccessInfoScheme.h"

namespace ztk::detail {
namespace {

bool isPointOnP384(const std::string& body) {
  CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group(CryptoPP::ASN1::secp384r1());
  CryptoPP::ECP::Point point;
  const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(body.data());
  return group.GetCurve().DecodePoint(point, bytes, 97) && group.GetCurve().VerifyPoint(point) && !point.identity;
}

TEST(AccessInfoEncryptorTest, BodyLengthFollowsPlaintextLength) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 145},  {1, 145},   {15, 145},   {16, 161},
                                                       {17, 161}, {100, 241}, {1024, 1169}};
  for (const auto& [plaintext, body] : cases) {
    EXPECT_EQ(AccessInfoEncryptor::encryptWithData(std::string(plaintext, 'x')).size(), body) << plaintext;
  }
  // The text is encrypted as all of its UTF-8 bytes: 16 bytes here, so a second block.
  EXPECT_EQ(AccessInfoEncryptor::encryptWithString("Zoë 東京 😀 !").size(), 161u);
}

TEST(AccessInfoEncryptorTest, EachBodyStartsWithAFreshUncompressedPoint) {
  const std::string text = R"({"Username":"u","Password":"p"})";
  const std::string first = AccessInfoEncryptor::encryptWithString(text);
  const std::string second = AccessInfoEncryptor::encryptWithString(text);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first.substr(0, 97), second.substr(0, 97));
  EXPECT_NE(first.substr(97), second.substr(97));
  for (const auto& body : {first, second}) {
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x04);
    EXPECT_TRUE(isPointOnP384(body));
  }
}

TEST(AccessInfoEncryptorTest, ThreadsEncryptAtTheSameTime) {
  constexpr int threads = 4, rounds = 20;
  std::vector<std::vector<std::string>> bodies(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i)
        bodies[t].push_back(AccessInfoEncryptor::encryptWithString(std::string(t * 10, 'b')));
    });
  }
  for (auto& w : workers) w.join();
  for (int t = 0; t < threads; ++t) {
    for (const auto& body : bodies[t]) {
      EXPECT_EQ(body.size(), 97 + 16 * (t * 10 / 16 + 1) + 32u);
      EXPECT_TRUE(isPointOnP384(body));
    }
  }
}

TEST(AccessInfoSymmetricStageTest, ReportsItsLengthsAndParameters) {
  const AccessInfoSymmetricStage stage;
  EXPECT_TRUE(stage.ParameterSupported(CryptoPP::Name::EncodingParameters()));
  EXPECT_FALSE(stage.ParameterSupported(CryptoPP::Name::KeyDerivationParameters()));
  EXPECT_FALSE(stage.ParameterSupported("EncodingParametersX"));
  for (std::size_t n : {0u, 1u, 1000u}) EXPECT_EQ(stage.GetSymmetricKeyLength(n), 64u);
  const std::pair<std::size_t, std::size_t> ciphertextLengths[] = {{0, 48}, {15, 48}, {16, 64}, {100, 144}};
  for (const auto& [n, c] : ciphertextLengths) EXPECT_EQ(stage.GetSymmetricCiphertextLength(n), c) << n;
  const std::pair<std::size_t, std::size_t> maxPlaintextLengths[] = {{0, 0},   {16, 0},  {31, 0},  {32, 0},
                                                                     {33, 16}, {48, 16}, {49, 32}, {144, 112}};
  for (const auto& [c, n] : maxPlaintextLengths) EXPECT_EQ(stage.GetMaxSymmetricPlaintextLength(c), n) << c;
}

class SymmetricStageRoundTrip : public testing::Test {
 protected:
  SymmetricStageRoundTrip() : key(64), encoding(32) {
    rng.GenerateBlock(key, key.size());
    rng.GenerateBlock(encoding, encoding.size());
    parameters = CryptoPP::MakeParameters(CryptoPP::Name::EncodingParameters(),
                                          CryptoPP::ConstByteArrayParameter(encoding.data(), encoding.size(), false));
  }

  std::string encrypt(const std::string& plaintext) {
    std::string out(stage.GetSymmetricCiphertextLength(plaintext.size()), '\0');
    stage.SymmetricEncrypt(rng, key, reinterpret_cast<const CryptoPP::byte*>(plaintext.data()), plaintext.size(),
                           reinterpret_cast<CryptoPP::byte*>(out.data()), parameters);
    return out;
  }

  std::optional<std::string> decrypt(const std::string& ciphertext, const CryptoPP::NameValuePairs& with) {
    std::string out(stage.GetMaxSymmetricPlaintextLength(ciphertext.size()), '\0');
    const auto result = stage.SymmetricDecrypt(key, reinterpret_cast<const CryptoPP::byte*>(ciphertext.data()),
                                               ciphertext.size(), reinterpret_cast<CryptoPP::byte*>(out.data()), with);
    if (!result.isValidCoding) return std::nullopt;
    out.resize(result.messageLength);
    return out;
  }

  CryptoPP::AutoSeededRandomPool rng;
  AccessInfoSymmetricStage stage;
  CryptoPP::SecByteBlock key, encoding;
  CryptoPP::AlgorithmParameters parameters;
};

TEST_F(SymmetricStageRoundTrip, DecryptsWhatItEncryptsAndRefusesSpoiledInput) {
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
    const std::string plaintext(n, static_cast<char>('A' + n % 26));
    const std::string ciphertext = encrypt(plaintext);
    EXPECT_EQ(decrypt(ciphertext, parameters), plaintext) << n;

    // The tag covers the ciphertext and then the encoding parameters, with no length field.
    const std::size_t cipherLength = ciphertext.size() - 32;
    CryptoPP::HMAC<CryptoPP::SHA256> mac(key + 32, 32);
    mac.Update(reinterpret_cast<const CryptoPP::byte*>(ciphertext.data()), cipherLength);
    mac.Update(encoding, encoding.size());
    EXPECT_TRUE(mac.Verify(reinterpret_cast<const CryptoPP::byte*>(ciphertext.data()) + cipherLength)) << n;

    std::string spoiled = ciphertext;
    spoiled[0] ^= 1;
    EXPECT_EQ(decrypt(spoiled, parameters), std::nullopt) << n;
    spoiled = ciphertext;
    spoiled.back() ^= 1;
    EXPECT_EQ(decrypt(spoiled, parameters), std::nullopt) << n;
    EXPECT_EQ(decrypt(ciphertext.substr(0, ciphertext.size() - 1), parameters), std::nullopt) << n;
    EXPECT_EQ(decrypt(ciphertext, CryptoPP::g_nullNameValuePairs), std::nullopt) << n;
  }
}

#ifdef ZTK_TEST_KEYS_DIR
// The test back-end's private key, read from its PKCS #8 PEM file.
AccessInfoScheme::Decryptor testBackendDecryptor() {
  std::ifstream file(ZTK_TEST_KEYS_DIR "/backend-private-p384.pem");
  std::string line, base64;
  while (std::getline(file, line)) {
    if (line.rfind("-----", 0) != 0) base64 += line;
  }
  std::string der;
  CryptoPP::StringSource decode(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
  AccessInfoScheme::Decryptor decryptor;
  CryptoPP::StringSource source(der, true);
  decryptor.AccessKey().Load(source);
  return decryptor;
}

// A hexadecimal value of the test key set's settings file.
std::string testSetting(const std::string& name) {
  std::ifstream file(ZTK_TEST_KEYS_DIR "/crypto-settings.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(name + "=", 0) != 0) continue;
    std::string bytes;
    CryptoPP::StringSource source(line.substr(name.size() + 1), true,
                                  new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
  }
  ADD_FAILURE() << name << " missing";
  return {};
}

TEST(AccessInfoEncryptorTest, TestBackendKeyDecryptsBodiesWithTheSchemeParameters) {
  const auto decryptor = testBackendDecryptor();
  const std::string derivation = testSetting("KEY_DERIVATION_PARAMETERS");
  const std::string encoding = testSetting("ENCODING_PARAMETERS");
  const auto bytes = [](const std::string& s) { return reinterpret_cast<const CryptoPP::byte*>(s.data()); };
  const CryptoPP::AlgorithmParameters parameters =
      CryptoPP::MakeParameters(CryptoPP::Name::KeyDerivationParameters(),
                               CryptoPP::ConstByteArrayParameter(bytes(derivation), derivation.size()))(
          CryptoPP::Name::EncodingParameters(), CryptoPP::ConstByteArrayParameter(bytes(encoding), encoding.size()));

  CryptoPP::AutoSeededRandomPool rng;
  for (const std::string text : {"", "secret", R"({"Username":"jürgen","Password":"p"})"}) {
    const std::string body = AccessInfoEncryptor::encryptWithString(text);
    std::string plaintext(decryptor.MaxPlaintextLength(body.size()), '\0');
    auto result = decryptor.Decrypt(rng, bytes(body), body.size(), reinterpret_cast<CryptoPP::byte*>(plaintext.data()),
                                    parameters);
    ASSERT_TRUE(result.isValidCoding) << text;
    EXPECT_EQ(plaintext.substr(0, result.messageLength), text);
    // Without the parameters the derived key and the tag differ.
    result = decryptor.Decrypt(rng, bytes(body), body.size(), reinterpret_cast<CryptoPP::byte*>(plaintext.data()));
    EXPECT_FALSE(result.isValidCoding) << text;
  }
}
#endif

}  // namespace
}  // namespace ztk::detail
