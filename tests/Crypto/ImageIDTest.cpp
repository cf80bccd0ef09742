#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <gtest/gtest.h>

#include "Services/Crypto/ImageID.h"

namespace ztk::detail {
namespace {

constexpr std::string_view prefix = "AAAAAQ.";

std::string body(const std::string& identifier) { return identifier.substr(prefix.size()); }

std::string decodeBody(const std::string& identifier) {
  std::string bytes;
  CryptoPP::StringSource source(body(identifier), true,
                                new CryptoPP::Base64URLDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

TEST(ImageIDTest, NoneOrEmptyAddressGivesNone) {
  EXPECT_EQ(ImageID::fromUrl(std::nullopt), std::nullopt);
  EXPECT_EQ(ImageID::fromUrl(std::string()), std::nullopt);
}

TEST(ImageIDTest, BodyLengthIsUnpaddedBase64OfAddressAndTag) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 44}, {2, 46}, {3, 47}, {4, 48}, {31, 84}, {300, 443}};
  for (const auto& [length, bodyLength] : cases) {
    const auto identifier = ImageID::fromUrl(std::string(length, 'u'));
    ASSERT_TRUE(identifier) << length;
    EXPECT_EQ(identifier->substr(0, prefix.size()), prefix);
    EXPECT_EQ(body(*identifier).size(), bodyLength) << length;
    EXPECT_EQ(body(*identifier).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *identifier;
  }
}

TEST(ImageIDTest, BodyIsTheAddressBytesThenTheirTag) {
  const std::string urls[] = {"https://img.example.test/p/7.png?w=100&h=100",
                              "https://bilder.example.test/prófil/東京.jpg", std::string("\xff\x00\x01", 3)};
  for (const auto& url : urls) {
    const std::string decoded = decodeBody(*ImageID::fromUrl(url));
    ASSERT_EQ(decoded.size(), url.size() + 32) << url;
    EXPECT_EQ(decoded.substr(0, url.size()), url);
  }
}

TEST(ImageIDTest, SameAddressSameIdentifierAndOneByteChangesTheWholeTag) {
  const std::string url = "https://img.example.test/profiles/1.png";
  EXPECT_EQ(ImageID::fromUrl(url), ImageID::fromUrl(url));
  std::string other = url;
  other.back() = 'h';
  const std::string tag = decodeBody(*ImageID::fromUrl(url)).substr(url.size());
  const std::string otherTag = decodeBody(*ImageID::fromUrl(other)).substr(url.size());
  int differing = 0;
  for (std::size_t i = 0; i < tag.size(); ++i) differing += tag[i] != otherTag[i];
  EXPECT_GE(differing, 24);
}

}  // namespace
}  // namespace ztk::detail
