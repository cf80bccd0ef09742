#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

class CachedState;
class ProviderCredentialsCachedState;

// One format version of the encrypted cached-state bytes. Implementations hold no
// per-instance state and may be used from any thread at once. Both operations throw the
// cryptography library's exceptions on failure (a wrong tag, too short an input).
class ICachedStateCryptor {
 public:
  virtual ~ICachedStateCryptor() = default;
  virtual std::string encrypt(const std::string& plaintext) const = 0;
  virtual std::string decrypt(const std::string& ciphertext) const = 0;
};

// Version 1: a fresh 12-byte IV, the AES-256-GCM ciphertext (as long as the plaintext) and
// the full 16-byte tag, in that order, with no associated data. The key is the build's
// cached-state key, shared with the back-end.
class CachedStateCryptorV1 final : public ICachedStateCryptor {
 public:
  static constexpr std::size_t ivLength = 12;
  static constexpr std::size_t tagLength = 16;

  std::string encrypt(const std::string& plaintext) const override;
  std::string decrypt(const std::string& ciphertext) const override;
};

// The single version-1 cryptor, a constant for the program's lifetime.
extern const CachedStateCryptorV1 cryptorV1;

// The cryptor of a format version. Any version but 1 throws ztk::Exception named
// "NSGenericException" with the reason "Unsupported version" and {"version": the number}.
const ICachedStateCryptor& getCryptor(std::int32_t version);

// Turns a login's cached state into the text stored in its credentials ("CachedState",
// beside "CachedStateVersion") and back. The text is standard Base64 (with "=" padding, no
// line breaks) of the version's bytes; the plaintext is the compact JSON text of the
// cached state's stored form. Any thread may call these at the same time.
class CachedStateCryptor {
 public:
  // The text of a script-form cached state (a record with toProviderCredentialsCachedState()),
  // or none for a null record and for a state the JSON serializer cannot write. Throws for an unsupported version (see
  // getCryptor) and lets library exceptions through.
  template <class Record = CachedState>
  static std::optional<std::string> encrypt(std::int32_t version, const std::shared_ptr<Record>& cachedState) {
    if (!cachedState) return std::nullopt;
    const auto stored = cachedState->toProviderCredentialsCachedState();
    return encryptDictionary(version, stored ? stored->toDictionary() : Json(nullptr));
  }

  // The script-form cached state of a text: the stored form read back with
  // Stored::loadFromDictionary and converted with toCachedState(). None when the text is
  // none or anything fails; never throws.
  template <class Stored = ProviderCredentialsCachedState, class Script = CachedState>
  static std::shared_ptr<Script> decrypt(std::int32_t version, const std::optional<std::string>& cachedState) {
    try {
      const auto dictionary = decryptDictionary(version, cachedState);
      if (!dictionary) return nullptr;
      const auto stored = Stored::loadFromDictionary(*dictionary);
      return stored ? stored->toCachedState() : nullptr;
    } catch (...) {
      return nullptr;
    }
  }

  // The text of a stored-form dictionary; none for JSON null and for a dictionary the JSON
  // serializer cannot write (a text that is not valid UTF-8). Throws as encrypt does.
  static std::optional<std::string> encryptDictionary(std::int32_t version, const Json& storedForm);

  // The JSON value a text decrypts to (any JSON value; the record reader rejects what is
  // not an object). None for a none text and for every failure: text that is not strict
  // Base64, fewer than 28 decoded bytes, a wrong tag, an unsupported version, plaintext that
  // is not JSON. Never throws.
  static std::optional<Json> decryptDictionary(std::int32_t version,
                                               const std::optional<std::string>& cachedState) noexcept;
};

}  // namespace ztk::detail
