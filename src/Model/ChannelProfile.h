#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// A profile of a service account, as the content back-end lists it and as a login info
// carries it ("PreferredProfile"). Read and written with PascalCase keys. IsPinProtected
// and IsKids guard access: read, they are set unless the value is a clear false
// (record::guardFlag).
class ChannelProfile {
 public:
  std::optional<std::string> ID;
  std::optional<std::string> Name;
  std::optional<std::string> ImageID;
  bool IsDefault = false;
  bool IsPinProtected = false;
  bool IsKids = false;

  static std::shared_ptr<ChannelProfile> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;

  std::shared_ptr<ChannelProfile> copy() const { return std::make_shared<ChannelProfile>(*this); }
  // Field by field; none equals only none.
  bool isEqualToChannelProfile(const std::shared_ptr<const ChannelProfile>& other) const;
};

}  // namespace ztk::detail
