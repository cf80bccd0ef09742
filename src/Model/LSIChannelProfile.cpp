#include "Model/LSIChannelProfile.h"

#include "Model/ChannelProfile.h"
#include "Model/RecordFields.h"
#include "Services/Crypto/ImageID.h"

namespace ztk::detail {

std::shared_ptr<LSIChannelProfile> LSIChannelProfile::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto profile = std::make_shared<LSIChannelProfile>();
  profile->ID = record::text(d, "id");
  profile->Name = record::text(d, "name");
  profile->ImageUrl = record::text(d, "image_url");
  profile->IsDefault = record::boolean(d, "is_default");
  profile->IsPinProtected = record::guardFlag(d, "is_pin_protected");
  profile->IsKids = record::guardFlag(d, "is_kids");
  return profile;
}

std::shared_ptr<ChannelProfile> LSIChannelProfile::toChannelProfile() const {
  auto profile = std::make_shared<ChannelProfile>();
  profile->ID = ID;
  profile->Name = Name;
  profile->ImageID = ImageID::fromUrl(ImageUrl);
  profile->IsDefault = IsDefault;
  profile->IsPinProtected = IsPinProtected;
  profile->IsKids = IsKids;
  return profile;
}

}  // namespace ztk::detail
