// The cached-state cryptor and the strict Base64 decoder: any text decrypts to none or a
// value without throwing; Base64 that decodes encodes back to the same bytes; and any input
// sealed under the build's key as plaintext decrypts to exactly what the JSON reader makes of
// it, and a cached state read from it encrypts and decrypts again.
#include <string>

#include "Common/JsonConvert.h"
#include "FuzzInput.h"
#include "Model/CachedState.h"
#include "Model/ProviderCredentialsCachedState.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/StrictBase64.h"

using namespace ztk;
using namespace ztk::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text(data, size));
  for (std::int32_t version : {0, 1, 2}) (void)CachedStateCryptor::decryptDictionary(version, text);
  (void)CachedStateCryptor::decrypt(1, std::optional<std::string>(text));

  if (auto bytes = decodeStrictBase64(text)) fuzz::require(decodeStrictBase64(encodeBase64(*bytes)) == bytes);

  const std::string sealed = encodeBase64(cryptorV1.encrypt(text));
  fuzz::require(CachedStateCryptor::decryptDictionary(1, sealed) ==
                JsonConvert::deserializeFromData(std::span(data, size)));
  if (auto state = CachedStateCryptor::decrypt(1, std::optional<std::string>(sealed))) {
    auto again = CachedStateCryptor::encrypt(1, state);
    fuzz::require(again && CachedStateCryptor::decrypt(1, again) != nullptr);
  }
  return 0;
}
