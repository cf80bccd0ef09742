// Command-line peer for the interoperability test: it produces our encrypted bodies, cached-state
// texts and image identifiers for an independent implementation to check, and decrypts cached-state
// texts that the independent implementation made.
//
//   ztk_crypto_peer produce          prints {"access_info": [...], "cached_state": [...], "image_id": [...]}
//   ztk_crypto_peer decrypt          reads [{"version": v, "text": t}, ...] and prints the decrypted
//                                    JSON value of each (null when decryption gives none)

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Services/Crypto/AccessInfoEncryptor.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/ImageID.h"
#include "ZandrelTetherKit/Json.h"

namespace {

using ztk::Json;
using namespace ztk::detail;

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::vector<std::string> plaintexts() {
  std::vector<std::string> texts;
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 100, 1024}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    texts.push_back(text);
  }
  texts.push_back(R"({"Username":"jürgen","Password":"p@ss \"wörd\"","Cookies":{"ü.test":{"/":["a=1"]}}})");
  texts.push_back("Grüße aus Zürich – 東京 😀");
  return texts;
}

Json produce() {
  Json out = {{"access_info", Json::array()},
              {"access_info_data", Json::array()},
              {"cached_state", Json::array()},
              {"image_id", Json::array()}};
  for (const auto& text : plaintexts()) {
    // Twice, so that the peer can see a fresh ephemeral key each time.
    out["access_info"].push_back(
        {{"plaintext_hex", toHex(text)},
         {"bodies_hex",
          {toHex(AccessInfoEncryptor::encryptWithString(text)), toHex(AccessInfoEncryptor::encryptWithString(text))}}});
  }
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  out["access_info_data"].push_back(
      {{"plaintext_hex", toHex(allBytes)}, {"bodies_hex", {toHex(AccessInfoEncryptor::encryptWithData(allBytes))}}});

  const std::vector<Json> storedForms = {
      Json::object(),
      {{"Cookies", nullptr}, {"Extra", nullptr}},
      {{"Cookies", {{"example.test", {{"/", {"sid=abc; Path=/; Secure", "lang=de"}}, {"/account", Json::array()}}}}},
       {"Extra", {{"profile", "Ünïcødé 東京"}, {"token", "x/y+z="}}}},
      {{"Cookies", Json::object()}, {"Extra", {{"big", std::string(4096, 'q')}}}},
  };
  for (const auto& form : storedForms) {
    out["cached_state"].push_back(
        {{"dictionary", form},
         {"texts",
          {*CachedStateCryptor::encryptDictionary(1, form), *CachedStateCryptor::encryptDictionary(1, form)}}});
  }

  const std::vector<std::string> urls = {"a",
                                         "ab",
                                         "abc",
                                         "https://img.example.test/profiles/7.png?w=100&h=100",
                                         "https://bilder.example.test/prófil/東京.jpg",
                                         std::string(300, '/')};
  for (const auto& url : urls) out["image_id"].push_back({{"url", url}, {"id", *ImageID::fromUrl(url)}});
  return out;
}

Json decrypt(const Json& requests) {
  Json results = Json::array();
  for (const auto& request : requests) {
    const auto value = CachedStateCryptor::decryptDictionary(request.at("version").get<std::int32_t>(),
                                                             request.at("text").get<std::string>());
    results.push_back(value ? *value : Json(nullptr));
  }
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "produce") {
    std::cout << produce().dump() << "\n";
    return 0;
  }
  if (mode == "decrypt") {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::cout << decrypt(Json::parse(input)).dump() << "\n";
    return 0;
  }
  std::cerr << "usage: " << argv[0] << " produce | decrypt\n";
  return 2;
}
