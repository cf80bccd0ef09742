#pragma once

#include <memory>

#include "Model/Credentials.h"
#include "Model/LSICredentials.h"

namespace ztk::detail {

// The credentials as a local-settings script sees them: the same texts and the stored
// cached state decrypted into its script form (none when there is none or it cannot be
// decrypted).
std::shared_ptr<LSICredentials> toLSICredentials(const Credentials& credentials);

}  // namespace ztk::detail
