#pragma once

#include <memory>

#include "Model/LSICredentials.h"

namespace ztk::detail {

// Asks a local-settings script to validate the chosen profile. Written only.
class ValidateProfileRequest {
 public:
  std::shared_ptr<LSICredentials> Credentials;  // "credentials"

  Json toDictionary() const;
};

}  // namespace ztk::detail
