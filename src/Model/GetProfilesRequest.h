#pragma once

#include <memory>

#include "Model/LSICredentials.h"

namespace ztk::detail {

// Asks a local-settings script for the account's profiles. Written only.
class GetProfilesRequest {
 public:
  std::shared_ptr<LSICredentials> Credentials;  // "credentials"

  Json toDictionary() const;
};

}  // namespace ztk::detail
