#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

class ChannelProfile;

// A profile as a local-settings script reports it. Read only. The PIN and kids flags read
// as set unless the value is a clear false (record::guardFlag).
class LSIChannelProfile {
 public:
  std::optional<std::string> ID;        // "id"
  std::optional<std::string> Name;      // "name"
  std::optional<std::string> ImageUrl;  // "image_url"
  bool IsDefault = false;               // "is_default"
  bool IsPinProtected = false;          // "is_pin_protected"
  bool IsKids = false;                  // "is_kids"

  static std::shared_ptr<LSIChannelProfile> loadFromDictionary(const Json& dictionary);
  // The SDK's profile; its ImageID is the signed identifier of ImageUrl (none without one).
  std::shared_ptr<ChannelProfile> toChannelProfile() const;
};

}  // namespace ztk::detail
