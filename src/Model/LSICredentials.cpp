#include "Model/LSICredentials.h"

namespace ztk::detail {

Json LSICredentials::toDictionary() const {
  return Json{{"username", record::write(Username)},
              {"password", record::write(Password)},
              {"profile_id", record::write(ProfileID)},
              {"pin", record::write(PIN)},
              {"cached_state", record::write(CachedState)}};
}

}  // namespace ztk::detail
