#pragma once

#include <optional>
#include <string>

namespace ztk::detail {

// Makes the signed identifier under which the content back-end serves a profile picture:
// "AAAAAQ." (the key number 1) followed by the unpadded Base64URL form of the address's
// UTF-8 bytes and their 32-byte HMAC-SHA256 under the build's image-identifier key.
// No shared mutable state; any thread may call it.
class ImageID {
 public:
  // The identifier of an address, or none when the address is none or empty.
  static std::optional<std::string> fromUrl(const std::optional<std::string>& url);
};

}  // namespace ztk::detail
