// The digests that name stored things: SHA-256 and HMAC-SHA-256 against published test
// vectors (FIPS 180-2 and RFC 4231), and the random bytes that keys are made of.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Platform/Codec/Digest.h"

namespace ztk::platform {
namespace {

TEST(Digest, Sha256MatchesThePublishedVectors) {
  struct Case {
    std::string message;
    HexLetters letters;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"abc", HexLetters::Lower, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", HexLetters::Upper, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"", HexLetters::Lower, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.message, c.letters), c.digest) << c.message;
  }
}

TEST(Digest, HmacSha256MatchesTheRfc4231Vectors) {
  struct Case {
    const char* what;
    std::string key;
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"a short key", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"a key shorter than the digest", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"bytes of every value", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"a key longer than the block, hashed first", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hmacSha256Hex(c.key, c.message), c.digest) << c.what;
  }
  EXPECT_NE(hmacSha256Hex("one key", "tag"), hmacSha256Hex("another key", "tag"));
  EXPECT_NE(hmacSha256Hex("one key", "tag"), sha256Hex("tag")) << "the key counts";
}

TEST(Digest, RandomBytesAreAsManyAsAskedAndDiffer) {
  EXPECT_TRUE(randomBytes(0).empty());
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string bytes = randomBytes(32);
    EXPECT_EQ(bytes.size(), 32u);
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 8u) << "32 random bytes repeat with a chance of nothing";
}

}  // namespace
}  // namespace ztk::platform
