#include "Model/ChannelProfile.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ChannelProfile> ChannelProfile::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto profile = std::make_shared<ChannelProfile>();
  profile->ID = record::text(dictionary, "ID");
  profile->Name = record::text(dictionary, "Name");
  profile->ImageID = record::text(dictionary, "ImageID");
  profile->IsDefault = record::boolean(dictionary, "IsDefault");
  profile->IsPinProtected = record::guardFlag(dictionary, "IsPinProtected");
  profile->IsKids = record::guardFlag(dictionary, "IsKids");
  return profile;
}

Json ChannelProfile::toDictionary() const {
  return Json{{"ID", record::write(ID)}, {"Name", record::write(Name)},      {"ImageID", record::write(ImageID)},
              {"IsDefault", IsDefault},  {"IsPinProtected", IsPinProtected}, {"IsKids", IsKids}};
}

bool ChannelProfile::isEqualToChannelProfile(const std::shared_ptr<const ChannelProfile>& other) const {
  if (!other) return false;
  return ID == other->ID && Name == other->Name && ImageID == other->ImageID && IsDefault == other->IsDefault &&
         IsPinProtected == other->IsPinProtected && IsKids == other->IsKids;
}

}  // namespace ztk::detail
