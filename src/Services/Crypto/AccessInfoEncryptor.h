#pragma once

#include <string>

namespace ztk::detail {

// Encrypts request bodies that carry credentials for the back-end, which alone holds the
// private key. The body is the ephemeral P-384 public point (97 bytes, uncompressed), the
// AES-256-CBC ciphertext with PKCS #7 padding (16 * (n / 16 + 1) bytes for n plaintext bytes)
// and a 32-byte HMAC-SHA256 tag: 97 + 16 * (n / 16 + 1) + 32 bytes in all.
//
// Any thread may call these at the same time: each thread builds its own random pool,
// encryptor and parameter set on its first call and keeps them until it ends; what the
// library shares between them (its curve table, the scheme's algorithm objects) is made once
// in the process, before the first of them. Exceptions of
// the cryptography library (a failing system random source) reach the caller.
class AccessInfoEncryptor {
 public:
  // The body for the given bytes.
  static std::string encryptWithData(const std::string& data);
  // The body for every byte of the text's UTF-8 form.
  static std::string encryptWithString(const std::string& text);
};

}  // namespace ztk::detail
