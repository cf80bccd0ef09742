#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztk::platform {

// An image file of a resource bundle, as its encoded bytes: the UI port decodes it when a
// screen draws it. Only PNG and JPEG files are images.
struct Image {
  enum class Format { Png, Jpeg };

  std::string name;  // the file name, with its extension
  Format format;
  std::vector<std::uint8_t> data;
};

}  // namespace ztk::platform
