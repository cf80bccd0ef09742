#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/StrictBase64.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {
namespace {

const Json storedForm = {
    {"Cookies", {{"example.test", {{"/", {"sid=abc; Path=/; Secure", "lang=de"}}, {"/empty", Json::array()}}}}},
    {"Extra", {{"profile", "Zoë 東京"}}}};

std::string encrypted(const Json& form = storedForm) { return *CachedStateCryptor::encryptDictionary(1, form); }

std::string flipByte(const std::string& text, std::ptrdiff_t index) {
  std::string bytes = *decodeStrictBase64(text);
  bytes[index < 0 ? bytes.size() + index : index] ^= 0x01;
  return encodeBase64(bytes);
}

// A text in the version-1 layout, sealed under a key other than the build's.
std::string sealedUnderOtherKey(const std::string& plaintext) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::SecByteBlock key(32), iv(12);
  rng.GenerateBlock(key, key.size());
  rng.GenerateBlock(iv, iv.size());
  CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
  gcm.SetKeyWithIV(key, key.size(), iv, iv.size());
  std::string bytes(reinterpret_cast<const char*>(iv.data()), iv.size());
  CryptoPP::StringSource source(
      plaintext, true, new CryptoPP::AuthenticatedEncryptionFilter(gcm, new CryptoPP::StringSink(bytes), false, 16));
  return encodeBase64(bytes);
}

TEST(CachedStateCryptorTest, RoundTripsStoredFormsWithAFreshIvEachTime) {
  const Json forms[] = {Json::object(),
                        {{"Cookies", nullptr}, {"Extra", nullptr}},
                        storedForm,
                        {{"Extra", {{"big", std::string(4096, 'q')}}}}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.dump());
    const std::string first = encrypted(form);
    const std::string second = encrypted(form);
    EXPECT_NE(first, second);
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));  // the IV is the first 12 bytes
    EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, first), form);
    EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, second), form);
  }
}

TEST(CachedStateCryptorTest, DecodedLengthIsPlaintextLengthPlus28) {
  const Json forms[] = {Json::object(), Json("x"), storedForm, {{"Extra", {{"k", std::string(1000, 'v')}}}}};
  for (const auto& form : forms) {
    const std::string text = encrypted(form);
    EXPECT_EQ(text.find_first_of("\r\n-_"), std::string::npos);
    EXPECT_EQ(decodeStrictBase64(text)->size(), form.dump().size() + 28) << form.dump();
  }
}

TEST(CachedStateCryptorTest, SpoiledTextsDecryptToNone) {
  const std::string good = encrypted();
  ASSERT_TRUE(CachedStateCryptor::decryptDictionary(1, good));
  const std::string decoded = *decodeStrictBase64(good);
  const std::string shortest = encodeBase64(decoded.substr(0, 28));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"last byte altered", flipByte(good, -1)},
      {"first IV byte altered", flipByte(good, 0)},
      {"ciphertext byte altered", flipByte(good, 12)},
      {"encrypted under another key", sealedUnderOtherKey(storedForm.dump())},
      {"truncated by one byte", encodeBase64(decoded.substr(0, decoded.size() - 1))},
      {"truncated text", good.substr(0, good.size() - 4)},
      {"27 bytes", encodeBase64(decoded.substr(0, 27))},
      {"28 bytes", shortest},
      {"padding removed", good.substr(0, good.find('=') == std::string::npos ? good.size() - 1 : good.find('='))},
      {"padding added", good + "===="},
      {"line break inside", good.substr(0, 20) + "\n" + good.substr(20)},
      {"line break at the end", good + "\r\n"},
      {"space inside", good.substr(0, 8) + " " + good.substr(8, good.size() - 9)},
      {"URL alphabet",
       [&] {
         std::string t = good;
         for (auto& c : t) c = c == '+' ? '-' : c == '/' ? '_' : c;
         return t.find_first_of("-_") == std::string::npos ? t.substr(1) : t;
       }()},
      {"plaintext not JSON", sealedUnderOtherKey("not json")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, c.text), std::nullopt) << c.what;
  }
  EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, std::nullopt), std::nullopt);
}

TEST(CachedStateCryptorTest, UnsupportedVersionsDecryptToNoneAndRaiseOnEncrypt) {
  const std::string good = encrypted();
  for (std::int32_t version : {0, 2, -1, 1000}) {
    EXPECT_EQ(CachedStateCryptor::decryptDictionary(version, good), std::nullopt) << version;
  }
  try {
    CachedStateCryptor::encryptDictionary(2, storedForm);
    FAIL() << "version 2 was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSGenericException");
    EXPECT_EQ(e.reason(), "Unsupported version");
    ASSERT_EQ(e.userInfo().count("version"), 1u);
    EXPECT_EQ(std::any_cast<std::int32_t>(e.userInfo().at("version")), 2);
  }
  // Nothing to encrypt is none before the version is looked at.
  EXPECT_EQ(CachedStateCryptor::encryptDictionary(2, Json(nullptr)), std::nullopt);
  EXPECT_EQ(CachedStateCryptor::encryptDictionary(1, Json(nullptr)), std::nullopt);
}

TEST(CachedStateCryptorTest, VersionOneCryptorWorksOnBytesAndThrowsOnBadInput) {
  const ICachedStateCryptor& cryptor = getCryptor(1);
  EXPECT_EQ(&cryptor, &cryptorV1);
  const std::string plaintext("\x00\x01 bytes \xff", 10);
  const std::string ciphertext = cryptor.encrypt(plaintext);
  EXPECT_EQ(ciphertext.size(), plaintext.size() + 28);
  EXPECT_EQ(cryptor.decrypt(ciphertext), plaintext);
  EXPECT_EQ(cryptor.decrypt(cryptor.encrypt("")), "");
  std::string spoiled = ciphertext;
  spoiled.back() ^= 0x40;
  EXPECT_THROW(cryptor.decrypt(spoiled), CryptoPP::Exception);
  EXPECT_THROW(cryptor.decrypt(ciphertext.substr(0, 27)), CryptoPP::Exception);
}

TEST(CachedStateCryptorTest, ThreadsEncryptAndDecryptAtTheSameTime) {
  constexpr int threads = 4, rounds = 50;
  std::vector<std::vector<std::string>> texts(threads);
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        texts[t].push_back(encrypted());
        if (CachedStateCryptor::decryptDictionary(1, texts[t].back()) != storedForm) ++failures[t];
      }
    });
  }
  for (auto& w : workers) w.join();
  std::set<std::string> ivs;
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(failures[t], 0);
    for (const auto& text : texts[t]) ivs.insert(decodeStrictBase64(text)->substr(0, 12));
  }
  EXPECT_EQ(ivs.size(), static_cast<std::size_t>(threads * rounds));
}

// Small stand-ins for the two cached-state records, with the members the cryptor calls.
struct FakeScriptState;
struct FakeStoredState {
  Json dictionary;
  Json toDictionary() const { return dictionary; }
  static std::shared_ptr<FakeStoredState> loadFromDictionary(const Json& value) {
    if (!value.is_object()) return nullptr;
    return std::make_shared<FakeStoredState>(FakeStoredState{value});
  }
  std::shared_ptr<FakeScriptState> toCachedState() const;
};
struct FakeScriptState {
  Json extra;
  std::shared_ptr<FakeStoredState> toProviderCredentialsCachedState() const {
    return std::make_shared<FakeStoredState>(FakeStoredState{{{"Extra", extra}}});
  }
};
std::shared_ptr<FakeScriptState> FakeStoredState::toCachedState() const {
  return std::make_shared<FakeScriptState>(FakeScriptState{dictionary.at("Extra")});
}

TEST(CachedStateCryptorTest, RecordsGoThroughTheirStoredForm) {
  const auto state = std::make_shared<FakeScriptState>(FakeScriptState{{{"a", "b"}}});
  const auto text = CachedStateCryptor::encrypt(1, state);
  ASSERT_TRUE(text);
  EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, text), Json({{"Extra", {{"a", "b"}}}}));

  const auto back = CachedStateCryptor::decrypt<FakeStoredState, FakeScriptState>(1, text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->extra, state->extra);

  EXPECT_EQ(CachedStateCryptor::encrypt(1, std::shared_ptr<FakeScriptState>()), std::nullopt);
  EXPECT_EQ((CachedStateCryptor::decrypt<FakeStoredState, FakeScriptState>(1, std::nullopt)), nullptr);
  EXPECT_EQ((CachedStateCryptor::decrypt<FakeStoredState, FakeScriptState>(2, text)), nullptr);
  // Plaintext that is JSON but not an object is refused by the record reader.
  EXPECT_EQ((CachedStateCryptor::decrypt<FakeStoredState, FakeScriptState>(1, encrypted(Json::array({1, 2})))),
            nullptr);
}

TEST(CachedStateCryptorTest, WhatTheSerializerRefusesGivesNoneBothWays) {
  // A text that is not UTF-8 cannot be written as JSON: none, not an exception.
  EXPECT_EQ(CachedStateCryptor::encryptDictionary(1, {{"Extra", {{"k", "\xFF\xFE"}}}}), std::nullopt);
  // Plaintext under the right key that nests without bound is not read.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, encodeBase64(cryptorV1.encrypt(deep))), std::nullopt);
  const std::string shallow = "[[1]]";
  EXPECT_EQ(CachedStateCryptor::decryptDictionary(1, encodeBase64(cryptorV1.encrypt(shallow))), Json::parse(shallow));
}

}  // namespace
}  // namespace ztk::detail
