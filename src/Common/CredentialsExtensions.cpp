#include "Common/CredentialsExtensions.h"

#include "Model/ProviderCredentialsCachedState.h"
#include "Services/Crypto/CachedStateCryptor.h"

namespace ztk::detail {

std::shared_ptr<LSICredentials> toLSICredentials(const Credentials& credentials) {
  auto script = std::make_shared<LSICredentials>();
  script->Username = credentials.Username;
  script->Password = credentials.Password;
  script->ProfileID = credentials.ProfileID;
  script->PIN = credentials.PIN;
  script->CachedState = CachedStateCryptor::decrypt(credentials.CachedStateVersion, credentials.CachedState);
  return script;
}

}  // namespace ztk::detail
